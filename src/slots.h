// slots.h - the two text slots of a built launcher that jvmstub-stamp rewrites in
// place, each a section of its own found by name: the built-in command line and
// the packager's settings. Shared by the launcher and the stamp tool, so that
// both always agree on names and sizes.
#pragma once

// The built-in command line: NUL-terminated text of at most 2047 bytes, every
// byte after the terminator NUL.
#define JRE_COMMAND_SECTION ".jvmcmd"
constexpr int JRE_COMMAND_SIZE = 2048;

// The packager's settings: NUL-terminated text of at most 2047 bytes, every byte
// after the terminator NUL. One setting per line, "name=value", lines ended by
// '\n'. An all-zero slot turns every setting off; so does, for its own setting,
// a line the launcher does not understand.
//
//   runtime=FOLDER   a runtime folder relative to the program's own folder,
//                    tried before the registry (e.g. runtime, or ..\jre); see
//                    JRE_IsRuntimeFolder
//   min-java=N       runtimes whose version is known to be below N (1 to 999)
//                    are passed over
//   chdir=on         the program's folder becomes the current directory
//   pass-args=on     the program's own arguments follow the built-in ones
//   status=java      a main that returns ends the process with status 0, one
//                    that throws with 1
//   report=on        boxes say why: what the VM printed, the Java exception,
//                    the system's reason, what min-java passed over
//   java-url=URL     where no runtime fits, the user may open URL (see
//                    JRE_IsJavaURL)
//   caption=TEXT     every box's caption, UTF-8 (see JRE_IsCaption)
//   cache=on         a start-up cache is kept for each user
//   java-main=on     the runtime's own launcher helper finds and checks what
//                    runs: a class, a jar (-jar), a module (-m)
//   options-file=on  the VM options of MyApp.vmoptions beside the program
//                    follow the built-in ones
//   single-instance=NAME  a second start hands over to the first and ends (see
//                    JRE_IsInstanceName)
//   instance-call=CLASS.METHOD  with single-instance, the first's
//                    public static void METHOD(String folder, String[] args)
//                    takes each second start's folder and own arguments (see
//                    JRE_IsInstanceCall)
//   expand=on        %EXEDIR%, %NAME% and %% in each built-in element are
//                    replaced
//   app-id=ID        the process's AppUserModelID, under which the taskbar
//                    groups and pins the application (see JRE_IsAppId)
//   log=FILE         what the VM writes on standard output and error, and
//                    through its print hook, is kept in FILE (expanded as the
//                    built-in elements are with expand=on; see JRE_IsLogFile)
//   restart=CODE[,CODE...]  where the application ends with one of these
//                    statuses, the program is started again (see
//                    JRE_IsRestartCodes)
#define JRE_SETTINGS_SECTION ".jvmset"
constexpr int JRE_SETTINGS_SIZE = 2048;

// The longest value of each text setting. A Windows path holds at most 259
// characters (MAX_PATH less its NUL), so a longer folder can never be found.
constexpr unsigned long JRE_MAX_FOLDER = 259;
constexpr unsigned long JRE_MAX_URL = 255;
constexpr unsigned long JRE_MAX_CAPTION = 63;
constexpr unsigned long JRE_MAX_INSTANCE = 63;
constexpr unsigned long JRE_MAX_INSTANCE_CALL = 127;
constexpr unsigned long JRE_MAX_APP_ID = 128;  // the longest AppUserModelID Windows takes
constexpr unsigned long JRE_MAX_RESTART = 31;

// Whether the `length` bytes at `value` are "off", which turns a setting off
// and so is no setting's value.
constexpr bool JRE_IsOff(const char* value, unsigned long length) {
    return length == 3 && value[0] == 'o' && value[1] == 'f' && value[2] == 'f';
}

// Whether the `length` bytes at `value` are 1 to `longest` characters, none of
// them a control character, and not "off".
constexpr bool JRE_IsSettingText(const char* value, unsigned long length, unsigned long longest) {
    if (length == 0 || length > longest || JRE_IsOff(value, length))
        return false;
    for (unsigned long i = 0; i < length; i++)
        if (static_cast<unsigned char>(value[i]) < 0x20 || value[i] == 0x7f)
            return false;
    return true;
}

// Whether the `length` bytes at `value` are a runtime= folder that both the
// launcher and jvmstub-stamp take: a setting text of at most JRE_MAX_FOLDER
// characters with nothing that leaves the program's folder by a root or a drive
// (a second character ':' is a drive to Windows whatever the first).
constexpr bool JRE_IsRuntimeFolder(const char* value, unsigned long length) {
    return JRE_IsSettingText(value, length, JRE_MAX_FOLDER) && value[0] != '\\' && value[0] != '/' &&
           (length < 2 || value[1] != ':');
}

// Whether the `length` bytes at `value` are a java-url= that both take: an
// http:// or https:// URL (the scheme in any case) with a host, of at most
// JRE_MAX_URL characters, each printable ASCII that a URL may hold unescaped, so
// that the shell can only ever open it in a browser.
constexpr unsigned long JRE_SchemeLength(const char* value, unsigned long length, const char* scheme) {
    unsigned long i = 0;
    while (scheme[i] != '\0' && i < length && (value[i] | 0x20) == scheme[i])
        i++;
    return scheme[i] == '\0' ? i : 0;
}

constexpr bool JRE_IsJavaURL(const char* value, unsigned long length) {
    const unsigned long scheme =
        JRE_SchemeLength(value, length, "http://") + JRE_SchemeLength(value, length, "https://");
    if (scheme == 0 || length > JRE_MAX_URL || scheme == length || value[scheme] == '/' || value[scheme] == '?' ||
        value[scheme] == '#')
        return false;
    for (unsigned long i = 0; i < length; i++) {
        const char c = value[i];
        if (c <= ' ' || c > '~' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return false;
    }
    return true;
}

// Whether the `length` bytes at `value` are well-formed UTF-8: no overlong
// form, no surrogate, nothing beyond U+10FFFF.
constexpr bool JRE_IsUtf8(const char* value, unsigned long length) {
    for (unsigned long i = 0; i < length;) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const unsigned long more = c < 0x80 ? 0 : c < 0xC2 ? 4 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF5 ? 3 : 4;
        if (more > 3 || length - i <= more)
            return false;
        // The second byte's range is what rules out the forms that are not.
        const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (unsigned long k = 1; k <= more; k++) {
            const unsigned char next = static_cast<unsigned char>(value[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += more + 1;
    }
    return true;
}

// Whether the `length` bytes at `value` are a caption= that both take: a
// setting text of at most JRE_MAX_CAPTION bytes of UTF-8, shown in any code
// page.
constexpr bool JRE_IsCaption(const char* value, unsigned long length) {
    return JRE_IsSettingText(value, length, JRE_MAX_CAPTION) && JRE_IsUtf8(value, length);
}

// Whether the `length` bytes at `value` are a single-instance= name: a setting
// text of letters, digits, '.', '-' and '_', a part of a kernel object's name
// on Windows and of a file's name elsewhere.
constexpr bool JRE_IsInstanceName(const char* value, unsigned long length) {
    if (!JRE_IsSettingText(value, length, JRE_MAX_INSTANCE))
        return false;
    for (unsigned long i = 0; i < length; i++) {
        const char c = value[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            return false;
    }
    return true;
}

// Whether the `length` bytes at `value` are an instance-call= that both take: a
// setting text of at most JRE_MAX_INSTANCE_CALL bytes that looks like a Java
// class name and a method name, CLASS.METHOD: two or more parts between dots,
// each of ASCII letters, digits, '_' and '$' or letters beyond ASCII (UTF-8 of
// at most three bytes, which is how JNI takes names), and none beginning with a
// digit.
constexpr bool JRE_IsInstanceCall(const char* value, unsigned long length) {
    if (!JRE_IsSettingText(value, length, JRE_MAX_INSTANCE_CALL) || !JRE_IsUtf8(value, length))
        return false;
    int parts = 1;
    for (unsigned long i = 0; i < length; i++) {
        const char c = value[i];
        const bool starts = i == 0 || value[i - 1] == '.';
        if (c == '.' && !starts && i + 1 < length) {
            parts++;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
                     (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xF0) ||
                     (c >= '0' && c <= '9' && !starts))) {
            return false;
        }
    }
    return parts >= 2;
}

// Whether the `length` bytes at `value` are an app-id= that both take: an
// AppUserModelID in the form Windows asks for (Company.Product.SubProduct),
// at most JRE_MAX_APP_ID characters, two or more parts between dots, each of
// ASCII letters, digits, '-' and '_'. So no blank, and nothing that the
// launcher's code page could turn into another ID.
constexpr bool JRE_IsAppId(const char* value, unsigned long length) {
    if (!JRE_IsSettingText(value, length, JRE_MAX_APP_ID))
        return false;
    int parts = 1;
    for (unsigned long i = 0; i < length; i++) {
        const char c = value[i];
        if (c == '.' && i > 0 && value[i - 1] != '.' && i + 1 < length)
            parts++;
        else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_'))
            return false;
    }
    return parts >= 2;
}

// The built-in command line of a launcher that was never stamped: the sample
// application's.
#define JRE_SAMPLE_COMMAND \
    " -Dcom.zentrel.log=false  -Dcom.zentrel.windowlog=false -cp Zentrel.jar com.zentrel.gui.ZentrelGUI "

// Section names fill at most the 8 bytes of a PE section header's name field.
// Whether the `length` bytes at `value` are a log= that both take: a setting
// text of at most JRE_MAX_FOLDER characters. Where it names no fully qualified
// file once expanded, there is no log.
constexpr bool JRE_IsLogFile(const char* value, unsigned long length) {
    return JRE_IsSettingText(value, length, JRE_MAX_FOLDER);
}

// Whether the `length` bytes at `value` are a restart= that both take: one to
// eight exit statuses from 1 to 255, each without a leading 0, between commas.
constexpr bool JRE_IsRestartCodes(const char* value, unsigned long length) {
    if (length == 0 || length > JRE_MAX_RESTART)
        return false;
    int codes = 0, code = 0, digits = 0;
    for (unsigned long i = 0; i <= length; i++) {
        if (i == length || value[i] == ',') {
            if (digits == 0 || code > 255 || ++codes > 8)
                return false;
            code = digits = 0;
        } else if (value[i] >= '0' && value[i] <= '9' && (digits > 0 || value[i] != '0') && digits < 3) {
            code = code * 10 + (value[i] - '0');
            digits++;
        } else {
            return false;
        }
    }
    return true;
}

static_assert(sizeof JRE_COMMAND_SECTION <= 8 && sizeof JRE_SETTINGS_SECTION <= 8,
              "PE section names are 8 bytes at most");
