// testvm_test.cpp - what the launcher's own tests cannot show of the test VM
// library: which entry points each variant lacks, that misuse of its JNIEnv
// aborts rather than passing, how it decodes and logs Java strings, and that it
// tells an unload from a process exit.
// Host build only.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "jre.h"

namespace {

using Create = jint(JNICALL*)(JavaVM**, void**, void*);

std::string libraryPath(const char* name) {
    return std::string(TESTVM_DIR "/") + name + ".so";
}

class TestVM : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/testvm-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        log = dir + "/vm.log";
        setenv("TESTVM_LOG", log.c_str(), 1);
    }

    void TearDown() override {
        close();
        unsetenv("TESTVM_LOG");
        std::remove(log.c_str());
        rmdir(dir.c_str());
    }

    void open() {
        library = dlopen(libraryPath("testvm").c_str(), RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
    }

    void close() {
        if (library) dlclose(library);
        library = nullptr;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::ifstream in(log, std::ios::binary);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    // main's arguments as the test VM logs them, made from `bytes` by String(byte[])
    // and from `text` by NewString.
    std::vector<std::string> arguments(const std::string& bytes, const std::u16string& text) {
        create();
        if (HasFatalFailure())
            return {};
        jclass string = env->FindClass("java/lang/String");
        jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
        jobject decoded = env->functions->NewObject(env, string, env->GetMethodID(string, "<init>", "([B)V"), array);
        jobject made = env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
        jobjectArray strings = env->NewObjectArray(2, string, nullptr);
        env->SetObjectArrayElement(strings, 0, decoded);
        env->SetObjectArrayElement(strings, 1, made);
        jclass main = env->FindClass("com/zentrel/gui/ZentrelGUI");
        env->functions->CallStaticVoidMethod(env, main, env->GetStaticMethodID(main, "main", "([Ljava/lang/String;)V"),
                                             strings);
        std::vector<std::string> logged;
        for (const std::string& line : lines())
            if (line.rfind("arg[", 0) == 0 || line.rfind("NewString", 0) == 0)
                logged.push_back(line);
        return logged;
    }

    // A 1.2 VM of the open library, in vm and env.
    void create() {
        JavaVMInitArgs args = {};
        args.version = JNI_VERSION_1_2;
        const auto createVM = reinterpret_cast<Create>(dlsym(library, "JNI_CreateJavaVM"));
        ASSERT_EQ(createVM(&vm, reinterpret_cast<void**>(&env), &args), 0);
    }

    std::string dir, log;
    void* library = nullptr;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
};

TEST(TestVMExports, EachVariantLacksItsEntryPoints) {
    struct Row {
        const char* library;
        bool defaultArgs, create, heapOptions;
    };
    constexpr Row rows[] = {
        {"testvm", true, true, true},
        {"testvm_noheap", true, true, false},
        {"testvm_nodefault", false, true, true},
        {"testvm_nocreate", true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.library);
        void* library = dlopen(libraryPath(row.library).c_str(), RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_EQ(dlsym(library, "JNI_GetDefaultJavaVMInitArgs") != nullptr, row.defaultArgs);
        EXPECT_EQ(dlsym(library, "JNI_CreateJavaVM") != nullptr, row.create);
        EXPECT_EQ(dlsym(library, "Opt_InitHeapOptions") != nullptr, row.heapOptions);
        EXPECT_EQ(dlsym(library, "Opt_SetHeapOptions") != nullptr, row.heapOptions);
        EXPECT_EQ(dlsym(library, "JNI_GetCreatedJavaVMs"), nullptr);
        dlclose(library);
    }
}

TEST_F(TestVM, MisuseAborts) {
    open();
    ASSERT_NO_FATAL_FAILURE(create());
    jclass string = env->FindClass("java/lang/String");
    int local = 0;
    EXPECT_DEATH(env->GetSuperclass(string), "testvm: unexpected JNI call: JNIEnv slot 10\n");
    // jni.h's C++ members reach these two through their V entries, which a VM
    // library need not fill.
    EXPECT_DEATH(env->NewObject(string, nullptr), "testvm: unexpected JNI call: JNIEnv slot 29\n");
    EXPECT_DEATH(env->CallStaticVoidMethod(string, nullptr), "testvm: unexpected JNI call: JNIEnv slot 142\n");
    void* none = nullptr;
    EXPECT_DEATH(vm->GetEnv(&none, JNI_VERSION_1_2), "testvm: unexpected JNI call: JavaVM slot 6\n");
    EXPECT_DEATH(env->NewByteArray(-1); env->NewByteArray(1),
                 "testvm: NewByteArray: called with an exception pending");
    EXPECT_DEATH(env->DeleteLocalRef(string); env->GetMethodID(string, "<init>", "([B)V"),
                 "testvm: GetMethodID: use of a deleted local reference");
    EXPECT_DEATH(env->NewObjectArray(1, reinterpret_cast<jclass>(&local), nullptr),
                 "testvm: NewObjectArray: not a reference of this VM");
    EXPECT_DEATH(env->SetByteArrayRegion(reinterpret_cast<jbyteArray>(string), 0, 0, nullptr),
                 "testvm: SetByteArrayRegion: reference of the wrong kind");
}

TEST_F(TestVM, DecodesBytesAndKeepsWideText) {
    open();
    // Latin-1: each byte is the character of its code.
    EXPECT_EQ(arguments("caf\xe9", u"\u0414\u00e9\U0001F600\xd800"),
              (std::vector<std::string>{"NewString \\xd0\\x94\\xc3\\xa9\\xf0\\x9f\\x98\\x80\\xed\\xa0\\x80",
                                        "arg[0]=caf\\xc3\\xa9",
                                        "arg[1]=\\xd0\\x94\\xc3\\xa9\\xf0\\x9f\\x98\\x80\\xed\\xa0\\x80"}));
    close();
    std::remove(log.c_str());
    // UTF-8, as Java 18 and later decode: what is not UTF-8 becomes U+FFFD.
    setenv("TESTVM_CHARSET", "UTF-8", 1);
    open();
    EXPECT_EQ(arguments("caf\xe9 \xc3\xa9 \xe2\x82 \xf0\x9f\x98\x80 \xed\xa0\x80", u""),
              (std::vector<std::string>{"NewString ", "arg[0]=caf\\xef\\xbf\\xbd \\xc3\\xa9 \\xef\\xbf\\xbd\\xef\\xbf\\xbd "
                                                      "\\xf0\\x9f\\x98\\x80 \\xef\\xbf\\xbd\\xef\\xbf\\xbd\\xef\\xbf\\xbd",
                                        "arg[1]="}));
    unsetenv("TESTVM_CHARSET");
}

TEST_F(TestVM, UnloadAndExitAreToldApart) {
    // Unloaded, then the process ends: the exit handler left behind must not
    // touch the unloaded library.
    EXPECT_EXIT(
        {
            open();
            close();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(lines(), std::vector<std::string>{"Unload"});
    std::remove(log.c_str());

    EXPECT_EXIT(
        {
            open();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(lines(), std::vector<std::string>{"Exit"});
    std::remove(log.c_str());

    // Loaded twice over: both the dlclose and the exit are seen as such.
    EXPECT_EXIT(
        {
            open();
            void* second = dlopen(libraryPath("testvm_noheap").c_str(), RTLD_NOW);
            dlclose(second);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Unload", "Exit"}));
}

}  // namespace
