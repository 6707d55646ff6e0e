// jre.h - the launcher's one shared header: the located runtime, the discovery
// and binding interface of jre and jre_md, what jre_main offers the others, and
// the rooms beyond them (paths, settings, runtimes), a section each.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jni.h>

#include "slots.h"
#include "win32.h"

// The located runtime. Every string is owned by discovery and lives until the
// process ends; null where discovery found nothing.
struct JRESettings {
    char* javaHome;
    char* runtimeLib;
    char* classPath;
    char* compiler;
    char* majorVersion;
    char* minorVersion;
    char* microVersion;
};

// The JNI 1.1 start-up record. Current jni.h files no longer declare it; this is
// the layout of the JNI 1.1 specification.
struct JDK1_1InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
    jint minHeapSize;
    jint maxHeapSize;
    jint verifyMode;
    char* classpath;
    jint(JNICALL* vfprintf)(FILE* fp, const char* format, va_list args);
    void(JNICALL* exit)(jint code);
    void(JNICALL* abort)();
    jint enableClassGC;
    jint enableVerboseGC;
    jint disableAsyncGC;
    jint verbose;
    jboolean debugging;
    jint debugPort;
};

// Heap tuning exchanged with a 1.1 VM library through Opt_InitHeapOptions and
// Opt_SetHeapOptions, which take its address: the layout is the library's.
struct HeapOptions {
    float minf;
    float maxf;
    std::int32_t mine;
    std::int32_t maxe;
};
static_assert(sizeof(float) == 4, "HeapOptions holds IEEE single floats");
static_assert(sizeof(HeapOptions) == 16, "HeapOptions is four 32-bit fields");
static_assert(offsetof(HeapOptions, maxe) == 12, "HeapOptions fields are unpadded");


// jre.cpp --------------------------------------------------------------------

// Splits major.minor[.micro] into new strings. 0, or -1 (nothing written).
int JRE_ParseVersion(const char* version, char** major, char** minor, char** micro);
// Joins parts into a new string; null when major or minor is null.
char* JRE_MakeVersion(const char* major, const char* minor, const char* micro);

// The launcher's allocator: a zero-filled block of exactly `size` bytes. It
// never returns null: when calloc fails, or size is 0, it prints "calloc"
// through perror and ends the process with status 1.
void* JRE_Malloc(std::size_t size);

// The first `length` characters of `text` in a new block of length + 1 bytes,
// from JRE_Malloc.
char* JRE_CopyString(const char* text, std::size_t length);

// `format` with `value` in each of its %s (four at most), in a new block of
// `size` bytes from JRE_Malloc; text that does not fit is cut.
char* JRE_FormatString(std::size_t size, const char* format, const char* value);

// Every message is made with this: `format` appended to the text in `buffer`,
// which holds `size` bytes; what does not fit is cut, and the text always ends
// in a NUL within the buffer.
[[gnu::format(printf, 3, 4)]] void JRE_AppendText(char* buffer, std::size_t size, const char* format, ...);

// Describes a pending Java exception and hands `message` to the VM's
// FatalError, which does not return.
[[noreturn]] void JRE_FatalError(JNIEnv* env, const char* message);

// jre_md.cpp -----------------------------------------------------------------

// Set when the settings come from, or were last sought under, the JDK key; the
// default class path then takes the JDK layout.
extern bool USING_JDK;

// A REG_SZ value of an open key as a new string, or null when it is absent, of
// another type or cannot be read; the registry discovery's own reader.
char* JRE_GetStringValue(HKEY key, const char* name);

// Registry discovery. 0 with the record filled, or -1.
int JRE_GetCurrentSettings(JRESettings* settings);
int JRE_GetSettings(JRESettings* settings, const char* version);
int GetSettings(JRESettings* settings, const char* version, const char* keyPath);

// Fallback: the program lies in the bin folder of a Java home. 0 or -1.
int JRE_GetDefaultSettings(JRESettings* settings);
// Install-layout defaults for a Java home; never null.
char* JRE_GetDefaultRuntimeLib(const char* home);
char* JRE_GetDefaultClassPath(const char* home);

// VM library binding. Each call looks its export up again; -1 when it is
// missing. The default-arguments call yields 0 whatever the export returns.
HMODULE JRE_LoadLibrary(const char* path);
void JRE_UnloadLibrary(HMODULE library);
int JRE_GetDefaultJavaVMInitArgs(HMODULE library, void* initArgs);
int JRE_CreateJavaVM(HMODULE library, JavaVM** vm, JNIEnv** env, void* initArgs);
int JRE_InitHeapOptions(HMODULE library, HeapOptions* options);
int JRE_SetHeapOptions(HMODULE library, HeapOptions* options);

// The export `name` of `library` as a function of type Function, or null.
template <typename Function>
Function JRE_Export(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// A KERNEL32 call that Windows before Vista lacks, or null there.
template <typename Function>
Function JRE_KernelCall(const char* name) {
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    return kernel != nullptr ? JRE_Export<Function>(kernel, name) : nullptr;
}

// jre_main.cpp ---------------------------------------------------------------

extern bool consoleapp;
extern char commandLine[JRE_COMMAND_SIZE];
extern HeapOptions heapoptsJre;

// System properties for a 1.1 VM and options for a 1.2 VM. The lists own their
// arrays, never the strings.
extern char** props;
extern int numProps, maxProps;
extern JavaVMOption* options;
extern int numOptions, maxOptions;

// The launch sequence; every path through it ends the process.
int LauncherMain(int argc, char** argv);

void PrintError(const char* message);
void BuildArgv(int* argc, char*** argv);

void AddProperty(char* property);
void AddOption(char* text, void* extraInfo);
// Adds the option that sets java.class.path to `path`.
void AddClassPath(const char* path);

// A java.lang.String of `text`, ANSI text decoded in the ANSI code page.
jstring NewPlatformString(JNIEnv* env, const char* text);
// A String[] of the `count` strings, then the program's own arguments.
jobjectArray NewStringArray(JNIEnv* env, char** strings, int count);

std::int32_t atoml(const char* text);
unsigned char ParseOptions_1_1(int* argc, char*** argv, JDK1_1InitArgs* initArgs);
bool ParseOptions_1_2(int* argc, char*** argv, char** jarName, char** className);

// True when the runtime takes the 1.1 start-up record rather than 1.2 options.
bool UsesGeneration_1_1(const JRESettings* settings);
int InitializeJVM_1_1(int* argc, char*** argv, JRESettings* settings, HMODULE* library);
int InitializeJVM_1_2(int* argc, char*** argv, JRESettings* settings, HMODULE* library);

// paths.cpp ------------------------------------------------------------------

bool JRE_IsSeparator(char c);
// Fully qualified: a drive, a colon and a separator ("C:\jdk", "C:/jdk"), or
// two separators, a server and a share ("\\host\share"). Any other path
// (rooted "\jdk", drive-relative "C:jdk", relative, a root without a share)
// depends on the current directory or its drive.
bool JRE_IsFullyQualified(const char* path);
// A copy of the path with every '/' turned into '\'.
char* JRE_BackslashPath(const char* path);
// "bin" in any case of its three ASCII letters begins the name, narrow or wide.
template <typename Char>
bool JRE_IsBin(const Char* name) {
    return (name[0] | 0x20) == 'b' && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'n';
}
// Whether a file or folder of that name exists.
bool JRE_Exists(const char* path);
// The two texts joined, as a new string.
char* JRE_Join(const char* first, const char* second);
// The program's own folder with its trailing '\', in full (the wide name), in
// `folder`: the number of characters stored before its NUL, or 0 when the
// name cannot be read whole.
std::size_t JRE_GetProgramFolder(WCHAR (&folder)[MAX_PATH]);
// `length` bytes of ANSI text as a new wide string, its length in *wideLength.
WCHAR* JRE_WidenText(const char* text, std::size_t length, std::size_t* wideLength);
// `length` characters of wide text in the ANSI code page as a new string;
// *held is false when one of them is not there as itself (it became the
// default character or a look-alike).
char* JRE_NarrowText(const WCHAR* text, std::size_t length, bool* held);
// The first `length` characters of an existing file's or folder's wide name,
// as a new string in the ANSI code page, which is how the VM takes names: the
// name itself where the code page holds it, else its short (8.3) name. In a
// path `list` the name must hold no PATH_LIST_SEPARATOR either (a short name
// never does), or it would be two paths there. Null when it is neither.
char* JRE_ShortName(const WCHAR* path, std::size_t length, bool list = false);
// An existing file's or folder's ANSI path by its short name, the one other
// programs know it by (its own where it has none), as a new string; null where
// the system gives none.
char* JRE_ShortPath(const char* path);
// JRE_ShortName, where a name that is neither ends the launch with a message
// naming the folder as the cause: a wrong path is never handed on.
char* JRE_NamePath(const WCHAR* path, std::size_t length, bool list = false);
// A folder named as JRE_NamePath names it where a path `below` characters
// longer still fits MAX_PATH - 1 characters, which the ANSI calls and the
// system's library loader take no more than; else by its short name, where
// that leaves the room. A folder that has no such name ends the launch with a
// message naming it.
char* JRE_NameDeepFolder(const WCHAR* path, std::size_t length, std::size_t below);
// A wide value of `length` characters, NUL-terminated there, as a new string in
// the ANSI code page: as it stands where the code page holds it (and, in a
// path `list`, it holds no separator), or where it names no existing file or
// folder (what the code page lacks then becomes its default character); else
// named as JRE_NamePath names it.
char* JRE_NameValue(const WCHAR* value, std::size_t length, bool list);
// The value of the environment variable of the `length`-byte name, read wide,
// as a new string in the ANSI code page, or null when it is not set or empty:
// as JRE_NameValue gives it where the value is `needed`, else as JRE_ShortName
// names it (null where it has no such name).
char* JRE_VariableValue(const char* name, std::size_t length, bool list, bool needed);
// The program's own folder with its trailing '\', named as JRE_NamePath names
// it (for a path `list` too), as a new string; null when its name cannot be
// read whole.
char* JRE_GetProgramFolderName(bool list = false);

// settings.cpp ---------------------------------------------------------------

// The packager's settings, read from the settings slot (slots.h). Each one is
// off (null, 0, false) unless the slot sets it with a value that is valid.
struct PackagerSettings {
    char* runtime;  // a runtime folder relative to the program's folder
    int minJava;    // the lowest Java version taken, 1 to 999
    bool chdir;     // the program's folder becomes the current directory
    bool passArgs;  // the program's own arguments follow the built-in ones
    bool javaStatus;  // status=java: main's ending gives the exit status, as java's
    bool report;    // boxes say why the launch failed (report.cpp)
    char* javaURL;  // where no runtime fits, where to get one
    char* caption;  // every box's caption
    bool cache;     // a start-up cache is kept for each user (cache.cpp)
    bool javaMain;    // java-main=on: the runtime's launcher helper runs the application
    bool optionsFile; // options-file=on: MyApp.vmoptions beside the program adds VM options
    char* instance;   // single-instance=NAME: the name a second start finds the first by
    char* instanceCall;  // instance-call=CLASS.METHOD: what takes a second start's arguments
    bool expand;    // %EXEDIR%, %EXEFILE%, %NAME% and %% in the built-in arguments
    char* appId;    // app-id=ID: the process's AppUserModelID (appid.cpp)
    char* log;      // log=FILE: the VM's output is kept there (log.cpp)
    char* restart;  // restart=CODE[,CODE...]: the statuses that start the program again (restart.cpp)
};

extern char settingsSlot[JRE_SETTINGS_SIZE];
extern PackagerSettings packager;

// The program's own arguments (pass-args), as wide text: main gets them after
// the built-in ones. The array and its strings live until the process ends.
extern WCHAR** passedArgs;
extern int numPassedArgs;

// Reads the settings slot text into `settings`; damaged or unknown contents
// leave their setting off.
void ParseSettings(const char* slot, PackagerSettings* settings);
// Replaces, in each of the `argc` elements of `argv` (each then a new string),
// %EXEDIR% with the program's folder without its trailing separator, %EXEFILE%
// with the program's own file name (as JRE_NamePath names it), %NAME%
// with environment variable NAME and %% with %; a name that is not set (or set
// to nothing), and a % that begins no such name, stay as written. A value that names an existing
// file or folder is handed on as JRE_NamePath names it; in a path list (pathlists.h)
// also where it holds PATH_LIST_SEPARATOR, which must not split it.
void ExpandArguments(int argc, char** argv);
// Sets `arguments` to a new array of the `count` arguments of a Windows command
// line after its program name, split by the C runtime's rules for blanks,
// quotes and backslashes.
void AddArguments(const WCHAR* line, int* count, WCHAR*** arguments);

// runtimes.cpp ---------------------------------------------------------------

// Set when the runtime was found in a place where only current runtimes lie (a
// runtime folder, the Java 9+ keys, JAVA_HOME, PATH): it takes the 1.2 generation.
extern bool currentVM;

// Current runtimes. A runtime folder holds bin\server\jvm.dll, else
// bin\client\jvm.dll; each found runtime has an empty classPath, no compiler
// and no version fields, and sets currentVM. 0 with the record filled, or -1.
// The folder the packager named (packager.runtime) below the program's folder.
int JRE_GetBundledSettings(JRESettings* settings);
// In order: the program's runtime and jre folders, the Java 9+ registry keys
// (the higher CurrentVersion first, the JRE key on a tie), JAVA_HOME, and the
// PATH entries that are a runtime's bin folder; the first whose VM library
// exists and whose version is wanted. Only fully qualified folders and
// libraries are taken.
int JRE_SearchSettings(JRESettings* settings);
// False only when packager.minJava is set and the runtime's version, from the
// registry's version fields or else its home's release file, is known to be lower.
bool JRE_IsWantedVersion(const JRESettings* settings);

// Version texts as numbers: the Java version of "1.8.0_292" is 8, of "17.0.2"
// 17, -1 when the text does not start with a number. Compare is <0, 0, >0,
// part by part between the dots, a missing part counting as 0.
int JRE_JavaVersion(const char* version);
int JRE_CompareVersions(const char* a, const char* b);
// The Java version in a runtime's release file text (JAVA_VERSION="..."), or -1.
int JRE_ReleaseVersion(const char* text, std::size_t size);

// Finds the runtime: the packager's folder, the registry, the program's own
// location, then current runtimes; min-java passes over each one too old.
int LocateRuntime(JRESettings* settings);
// The runtime's Java version, from the registry's version fields or else its
// home's release file; -1 when neither tells it.
int JRE_RuntimeVersion(const JRESettings* settings);

// javamain.cpp ---------------------------------------------------------------

// The 1.2 start-up with java-main=on, in the order it calls them. Without the
// setting, and on the 1.1 generation, each does nothing (or returns the class
// name, or null, or false).
//
// Before the options are read: the java program's options with a value after a
// blank (-p X, --module-path X, --add-opens X, ...) become the VM's joined form,
// --class-path becomes -cp, and -m or --module MODULE[/CLASS] ends the options:
// its module becomes jdk.module.main, and MODULE[/CLASS] stands as the name of
// what runs. The vector is a new one.
void JavaMainArguments(int* argc, char*** argv);
// After the options: what runs, the jar after -jar (which becomes the class
// path) or else the class or module, or null when nothing is named; adds
// sun.java.command and the VM's exit hook.
const char* JavaMainTarget(const char* jarName, const char* className, int argc, char** argv);
// Calls run(data) on a new thread whose stack is the size of the last -Xss
// option, else the VM's default, and waits for it; here without java-main, or
// where no such thread can be made.
void RunOnMainThread(HMODULE library, void (*run)(void*), void* data);
// The main class as the runtime's launcher helper finds, loads and checks it,
// or null where the runtime has no helper. When the helper refuses the target
// the process ends with "Class not found: %s".
jclass JavaMainClass(JNIEnv* env);
// Calls an instance or no-argument main that the helper found; false for the
// public static void main(String[]), which is the caller's to call.
bool JavaMainCall(JNIEnv* env, jclass mainClass, int argc, char** argv);


// The size a VM option's value names ("512k", "64m", "2g", "1048576"), or 0
// when it names none or one that does not fit a size_t.
std::size_t JRE_SizeValue(const char* text);

// Records how the application's main ended: returned, or with an exception.
void EndOfMain(bool threw);
// The exit status of a run whose main has ended: 1, as every launch ends; with
// status=java 0 after a main that returned and 1 after one that threw.
int RunStatus();

// report.cpp -----------------------------------------------------------------

// What the launcher tells its user beyond the bare messages. With
// packager.report off each call here does nothing or, for the boxes, exactly
// what the bare message needs; java-url and caption act whenever stamped.

// The hook a VM prints through (the 1.1 record's vfprintf, the 1.2 option
// "vfprintf"): it keeps the last few KiB and still writes all of it to standard
// error, never to the VM's own stream. Null with report off.
typedef jint(JNICALL* VMPrintHook)(FILE* stream, const char* format, va_list args);
VMPrintHook ReportHook();
// The hook a VM calls before it ends the process (the 1.1 record's abort, the
// 1.2 option "abort"): while the VM starts, it shows "Could not create Java VM"
// and what the VM said as ShowBox does. Null with report off.
typedef void(JNICALL* VMAbortHook)();
VMAbortHook ReportAbortHook();
// Around the VM's creation, with report on: while it lasts, the abort hook
// speaks, and a standard output that goes nowhere (no handle, or one of no
// known type: a GUI program started from the desktop) is a pipe whose text
// joins what the VM printed.
void BeginStartUp();
void EndStartUp();
// What came on standard output while the VM starts, where that went nowhere
// before log=FILE took it: kept as BeginStartUp's pipe keeps it, with report on.
void KeepStartUpOutput(const char* text, std::size_t length);

// Shows a box of `type` with the packager's caption, else "Error launching
// application"; with report on, below `text`, why it came about and what the VM
// printed (cut to about 1,500 characters), each after a blank line, and with
// log=FILE where the log is, which gets the rest of the box's text. The text is
// ANSI, the caption UTF-8; a box of anything but plain ASCII is shown as wide
// text. The box's answer (IDOK, IDYES, ...).
int ShowBox(const char* text, UINT type);
// A box of wide `text` alone, with that caption.
int ShowWideBox(const WCHAR* text, UINT type);
// On the console, the line that tells why the message just printed came about;
// what the VM printed is on the console already.
void PrintDetails();

// The processor a Windows program or library is built for, from its PE header:
// the header's machine field (0x14C x86, 0x8664 x64, 0xAA64 ARM64), or 0 when
// the file is none of those.
unsigned JRE_ImageMachine(const char* path);
// Appends why a runtime of `machine` cannot be this program's: its width, or its
// architecture and the launcher to use. False, and nothing appended, when it
// can (or the machine is not known).
bool JRE_MachineMisfit(char* text, std::size_t size, unsigned machine);
// Whether the VM library at `library` can be loaded by this program: false for
// one of another known machine, which is kept for JRE_PassedMachine.
bool JRE_FitsProgram(const char* library);
// For a search that ended without a runtime: appends why the first library it
// passed over does not fit, if there was one (JRE_MachineMisfit).
bool JRE_PassedMachine(char* text, std::size_t size);

// Each notes why the next message comes about, with report on.
// After the VM library at `path` did not load: the system's reason, or plainly
// that its width is not the program's.
void NoteLoadFailure(const char* path);
// After the VM library was found to lack the export `name` that the launch needs.
void NoteMissingExport(const char* name);
// Takes the VM's pending exception, when there is one, and notes its class and
// message.
void NotePendingException(JNIEnv* env);

// `length` bytes of text from the runtime (the launcher helper's own words).
void NoteText(const char* text, std::size_t length);

// After `thrown` came out of main and was described: in a box, its class,
// message, first stack lines and causes (GUI program only, with report on).
void ReportThrown(JNIEnv* env, jthrowable thrown);

// Called by the runtime search for each runtime min-java passes over; the
// newest one is named if the search ends without a runtime.
void NotePassedOver(int version, const char* home);
// Ends a search that found no runtime: `message`, or with report on and min-java
// what is needed and what was passed over; with java-url the user may open it
// (the console variant prints it). Exit status 1.
[[noreturn]] void ReportNoRuntime(const char* message);

// jar.cpp --------------------------------------------------------------------

// The little-endian number in the four bytes at `bytes`.
std::uint32_t JRE_Little32(const unsigned char* bytes);
// Reads `size` bytes at `offset` of a file from CreateFileA; false unless all of
// them were read.
bool JRE_ReadAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD size);
// The central directory of the zip file (a jar) open in `file`, of `fileSize`
// bytes, read whole into a new block, its size in *size; null when the file
// has none (not a zip file, or a directory of more than 64 MiB).
unsigned char* JRE_ReadDirectory(HANDLE file, std::uint64_t fileSize, std::size_t* size);
// The Class-Path headers of the jar's manifests: of every entry named
// META-INF/MANIFEST.MF in any case (stored or deflated, at most 1 MiB), every
// header of its main section, continuation lines joined, each value after a
// blank, as a new string (empty when there is none); null when a manifest or
// the directory cannot be read whole. `directory` is the jar's central directory.
char* JRE_ManifestClassPath(HANDLE file, const unsigned char* directory, std::size_t size);
// The same of the main section's `header`, written in lower case with its ':'
// ("splashscreen-image:"): what follows it, blanks included.
char* JRE_ManifestValue(HANDLE file, const unsigned char* directory, std::size_t size, const char* header);
// The member `name` of the jar (its letters in any case), stored or deflated and
// of at most `limit` bytes, as a new block with a NUL after its *length bytes;
// null when there is none or it cannot be read whole.
unsigned char* JRE_ReadMember(HANDLE file, const unsigned char* directory, std::size_t size, const char* name,
                              std::uint32_t limit, std::size_t* length);
// Inflates the raw deflate stream of `size` bytes into the `space` bytes at
// `out`. The count written, or -1 when the stream is damaged or does not fit.
long JRE_Inflate(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t space);

// cache.cpp ------------------------------------------------------------------

// With cache=on, the options that give a 1.2 VM its start-up cache, the VM's
// own `options` (`count` of them) being complete: a list ended by a null
// optionString, whose strings live until the process ends, or null when the
// start goes on without one. The cache is the runtime's dynamic class archive
// for Java 17 and later where the runtime has the base archive it needs, or
// its AOT cache for Java 25 and later with bin\java.exe, which assembles it
// after the first run, detached; it is kept in
// %LOCALAPPDATA%\<program name>\jvmcache, named by a key over the program,
// its texts, the runtime and the class path. A start either uses the verified
// file of its key, promotes the finished file of a writer that is gone after
// it reached main, or has the VM write one under a name of this process's own
// where the volume has room; files of other keys are removed, and a damaged
// one is removed and the start goes on without it. A key whose start ended
// before main gets no cache again, and one whose dump left no usable file
// none for a day. A dump that fails leaves the exit status the application's.
JavaVMOption* JRE_CacheOptions(const JRESettings* settings, const JavaVMOption* options, int count);
// Tells the cache that the start reached main (only such a run trains the
// cache), just before main is called; `library` is the VM library.
void JRE_CacheMainReached(JNIEnv* env, HMODULE library);

// vmoptions.cpp --------------------------------------------------------------

// With options-file=on, adds to the option list each VM option of the options
// file beside the program, named like it with ".vmoptions" for its extension
// (MyApp.vmoptions for MyApp.exe; optionsfile.h says which lines count). No file
// adds nothing; one that cannot be read, holds more than JRE_OPTIONS_FILE_SIZE
// bytes or a line that is no VM option ends the process with a message that
// names the file (and the line).
void AddOptionsFile();

// instance.cpp ---------------------------------------------------------------

// With single-instance=NAME: the first start of the program makes a kernel
// object of that name, which lasts while the process does, however it ends, and
// takes the claim it holds; a start that finds the claim held by another
// running process of this program's own file brings that one's main window to
// the front and ends the process with status 0. With instance-call it first
// hands that process its current folder and its own arguments, waiting up to
// ten seconds for a first that is still starting; where the first never takes
// them, it says so and ends with status 1. With pass-args but no instance-call,
// a start that has arguments of its own runs as a start of its own (nothing in
// the first would take them). Where the first has ended, or no claim can be
// had, the program runs as the first.
void HandOverToFirstInstance();
// Called once the VM runs, before main: the claim is given up when the
// application is over (a shutdown hook), and with instance-call a thread of
// its own takes the folder and arguments of later starts.
void FirstInstanceStarted(JavaVM* vm, JNIEnv* env);

// splash.cpp -----------------------------------------------------------------

// With java-main=on, -splash:FILE names the image of the splash screen (a name
// that is not fully qualified names a file beside the program).
void NoteSplashImage(const char* file);
// With java-main=on, the jar of -jar, whose manifest's SplashScreen-Image names
// a member to show where no -splash: is given. The name must live on.
void NoteSplashJar(const char* jar);
// Shows that image through the runtime's bin\splashscreen.dll, before its VM
// starts; without an image, that library or one it can show, nothing.
void ShowSplash(const char* javaHome);

// appid.cpp ------------------------------------------------------------------

// A function of the system folder's shell32.dll, loaded by its full name so
// that no shell32.dll beside the program or in the current directory stands in
// for it; null where it has none.
FARPROC JRE_ShellFunction(const char* name);
// With app-id=ID, makes ID the process's explicit AppUserModelID, which the
// taskbar groups and pins its windows by; called before any window is made.
// Windows before 7 have no such ID: there, and without the setting, nothing.
void SetAppId();

// log.cpp --------------------------------------------------------------------

// With log=FILE, where FILE (expanded with expand=on) is fully qualified: from
// now on standard output and error are pipes whose text still goes where it
// went (a console, a file) and, in whole lines, to FILE, made by the first
// write with a line of the time, the program and the runtime in `settings` (as
// it is then); past 1 MiB FILE becomes FILE.1 and begins again. What is still
// in the pipes when the process ends is written. A folder that cannot be
// written takes nothing.
void StartLog(const JRESettings* settings);
// A line of the launcher's own for the log, with log=FILE.
void LogText(const char* text);
// Writes what is still in the pipes, as the process's end does; what comes
// after it is no longer kept.
void EndLog();
// The log's path, or null without a log.
const char* LogPath();

// restart.cpp ----------------------------------------------------------------

// With restart=CODE[,...]: notes the current folder, before chdir changes it.
void PrepareRestart();
// Just before main is called: only an application's own end restarts it.
void NoteMainStarted();
// The status a run ends with: where main started and the application ended
// with one of the restart codes, 0 once the program runs again in a new process
// with its own command line, in the folder it was started in (at most 5 times
// within a minute: then, and where it cannot start, `status`, with report on
// saying why); else `status`.
int EndRun(int status);
// With restart or a log, the 1.2 VM's exit hook: System.exit ends through
// EndRun and the launcher's exit, after any exit hook given before; with a
// log, its abort hook too, which writes the log after the one given before.
void AddExitHook();
