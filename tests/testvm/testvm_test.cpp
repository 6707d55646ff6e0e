// testvm_test.cpp - checks the test VM library as the launcher meets it: loaded
// with dlopen, its exports resolved by name, its JNIEnv driven call by call, and
// what it logged read back. Host build only.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "jre.h"

namespace {

using GetDefaultArgs = jint(JNICALL*)(void*);
using Create = jint(JNICALL*)(JavaVM**, void**, void*);
using HeapCall = int(JNICALL*)(HeapOptions*);

constexpr const char* steering[] = {
    "TESTVM_CLASSES",    "TESTVM_FAIL_STRING", "TESTVM_NO_MAIN",       "TESTVM_FAIL_ELEMENT",
    "TESTVM_MAIN_THROWS", "TESTVM_CREATE_RESULT", "TESTVM_DEFAULT_RESULT",
};

std::string libraryPath(const char* name) {
    return std::string(TESTVM_DIR "/") + name + ".so";
}

// Each test loads the library afresh, so no exception or counter carries over.
class TestVM : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : steering) unsetenv(name);
        char pattern[] = "/tmp/testvm-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        log = dir + "/vm.log";
        setenv("TESTVM_LOG", log.c_str(), 1);
    }

    void TearDown() override {
        close();
        unsetenv("TESTVM_LOG");
        for (const char* name : steering) unsetenv(name);
        std::remove(log.c_str());
        rmdir(dir.c_str());
    }

    void open(const char* name = "testvm") {
        library = dlopen(libraryPath(name).c_str(), RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
    }

    void close() {
        if (library) dlclose(library);
        library = nullptr;
    }

    template <typename Function>
    Function entry(const char* name) {
        return reinterpret_cast<Function>(dlsym(library, name));
    }

    // Creates a VM from an empty 1.2 record; the log starts afresh after it.
    JNIEnv* start() {
        JavaVMInitArgs args = {};
        args.version = JNI_VERSION_1_2;
        JavaVM* vm = nullptr;
        void* env = nullptr;
        EXPECT_EQ(entry<Create>("JNI_CreateJavaVM")(&vm, &env, &args), 0);
        std::remove(log.c_str());
        return static_cast<JNIEnv*>(env);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::ifstream in(log, std::ios::binary);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    std::string dir, log;
    void* library = nullptr;
};

// The launcher's way of making a Java string: through a byte array.
jstring newString(JNIEnv* env, const char* text) {
    jclass type = env->FindClass("java/lang/String");
    jmethodID constructor = env->GetMethodID(type, "<init>", "([B)V");
    const jsize length = static_cast<jsize>(std::strlen(text));
    jbyteArray bytes = env->NewByteArray(length);
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
    jstring string = nullptr;
    if (!env->ExceptionOccurred())
        string = static_cast<jstring>(env->NewObject(type, constructor, bytes));
    env->DeleteLocalRef(bytes);
    return string;
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<const char*>& texts) {
    jobjectArray array =
        env->NewObjectArray(static_cast<jsize>(texts.size()), env->FindClass("java/lang/String"), nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        jstring string = newString(env, texts[i]);
        if (!string) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), string);
        env->DeleteLocalRef(string);
    }
    return array;
}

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

TEST_F(TestVM, RecordsAGeneration12Launch) {
    open();
    char classPath[] = "-Djava.class.path=.";
    char name[] = "-Dname=caf\xe9\\";
    JavaVMOption options[] = {{classPath, nullptr}, {name, classPath}};
    JavaVMInitArgs args = {};
    args.version = JNI_VERSION_1_2;
    args.nOptions = 2;
    args.options = options;
    const JavaVMInitArgs before = args;
    EXPECT_EQ(entry<GetDefaultArgs>("JNI_GetDefaultJavaVMInitArgs")(&args), 0);
    EXPECT_EQ(std::memcmp(&before, &args, sizeof args), 0) << "a 1.2 record is left as it is";

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    ASSERT_EQ(entry<Create>("JNI_CreateJavaVM")(&vm, reinterpret_cast<void**>(&env), &args), 0);
    ASSERT_NE(vm, nullptr);
    ASSERT_NE(env, nullptr);
    jclass type = env->FindClass("com/zentrel/gui/ZentrelGUI");
    ASSERT_NE(type, nullptr);
    jmethodID main = env->GetStaticMethodID(type, "main", "([Ljava/lang/String;)V");
    ASSERT_NE(main, nullptr);
    jobjectArray array = newStringArray(env, {"", "x\tcaf\xe9\\"});
    ASSERT_NE(array, nullptr);
    env->CallStaticVoidMethod(type, main, array);
    EXPECT_EQ(env->ExceptionOccurred(), nullptr);
    EXPECT_EQ(vm->DestroyJavaVM(), 0);
    close();

    const std::vector<std::string> expected = {
        "GetDefaultJavaVMInitArgs version=0x00010002",
        "CreateJavaVM version=0x00010002",
        "nOptions=2 ignoreUnrecognized=0",
        "option[0]=-Djava.class.path=.",
        "option[1]=-Dname=caf\\xe9\\\\ extraInfo=set",
        "FindClass com/zentrel/gui/ZentrelGUI",
        "GetStaticMethodID main ([Ljava/lang/String;)V",
        "FindClass java/lang/String",
        "NewObjectArray 2",
        "FindClass java/lang/String",
        "GetMethodID <init> ([B)V",
        "NewByteArray 0",
        "SetByteArrayRegion 0 0 ",
        "ExceptionOccurred 0",
        "NewObject ",
        "DeleteLocalRef bytes",
        "SetObjectArrayElement 0",
        "DeleteLocalRef string",
        "FindClass java/lang/String",
        "GetMethodID <init> ([B)V",
        "NewByteArray 7",
        "SetByteArrayRegion 0 7 x\\x09caf\\xe9\\\\",
        "ExceptionOccurred 0",
        "NewObject x\\x09caf\\xe9\\\\",
        "DeleteLocalRef bytes",
        "SetObjectArrayElement 1",
        "DeleteLocalRef string",
        "CallStaticVoidMethod main args=2",
        "arg[0]=",
        "arg[1]=x\\x09caf\\xe9\\\\",
        "ExceptionOccurred 0",
        "DestroyJavaVM",
        "Unload",
    };
    EXPECT_EQ(lines(), expected);
}

void JNICALL otherAbort() {}

TEST_F(TestVM, FillsAndRecordsAGeneration11Record) {
    open();
    JDK1_1InitArgs args = {};
    args.version = JNI_VERSION_1_1;
    EXPECT_EQ(entry<GetDefaultArgs>("JNI_GetDefaultJavaVMInitArgs")(&args), 0);
    ASSERT_NE(args.properties, nullptr);
    EXPECT_STREQ(args.properties[0], "testvm.default=1");
    EXPECT_EQ(args.properties[1], nullptr);
    EXPECT_STREQ(args.classpath, "testvm-default-classpath");
    EXPECT_EQ(args.javaStackSize, 409600);
    EXPECT_EQ(args.maxHeapSize, 16777216);
    EXPECT_NE(args.vfprintf, nullptr);

    char home[] = "java.home=C:\\J\xfc";
    char log[] = "com.zentrel.log=false";
    char* properties[] = {home, log, nullptr};
    args.properties = properties;
    args.classpath = nullptr;
    args.verbose = 1;
    args.exit = nullptr;
    args.abort = otherAbort;
    args.debugging = JNI_TRUE;
    args.debugPort = 8000;
    JavaVM* vm = nullptr;
    void* env = nullptr;
    EXPECT_EQ(entry<Create>("JNI_CreateJavaVM")(&vm, &env, &args), 0);
    args.properties = nullptr;
    EXPECT_EQ(entry<Create>("JNI_CreateJavaVM")(&vm, &env, &args), 0);

    const std::vector<std::string> expected = {
        "GetDefaultJavaVMInitArgs version=0x00010001",
        "CreateJavaVM version=0x00010001",
        "property[0]=java.home=C:\\\\J\\xfc",
        "property[1]=com.zentrel.log=false",
        "properties=2",
        "checkSource=0",
        "nativeStackSize=131072",
        "javaStackSize=409600",
        "minHeapSize=1048576",
        "maxHeapSize=16777216",
        "verifyMode=1",
        "classpath=(null)",
        "vfprintf=default",
        "exit=null",
        "abort=other",
        "enableClassGC=1",
        "enableVerboseGC=0",
        "disableAsyncGC=0",
        "verbose=1",
        "debugging=1",
        "debugPort=8000",
        "CreateJavaVM version=0x00010001",
        "properties=(null)",
    };
    const std::vector<std::string> got = lines();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected);
}

TEST_F(TestVM, ExchangesHeapOptions) {
    open();
    HeapOptions options = {0.5f, 0.75f, 2, 3};
    EXPECT_EQ(entry<HeapCall>("Opt_InitHeapOptions")(&options), 0);
    EXPECT_FLOAT_EQ(options.minf, 0.35f);
    EXPECT_FLOAT_EQ(options.maxf, 0.6f);
    EXPECT_EQ(options.mine, 1048576);
    EXPECT_EQ(options.maxe, 4194304);
    options.maxe = 8388608;
    EXPECT_EQ(entry<HeapCall>("Opt_SetHeapOptions")(&options), 0);
    const std::vector<std::string> expected = {
        "InitHeapOptions minf=0.5 maxf=0.75 mine=2 maxe=3",
        "SetHeapOptions minf=0.35 maxf=0.6 mine=1048576 maxe=8388608",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(TestVM, EntryPointResultsAreSteered) {
    setenv("TESTVM_DEFAULT_RESULT", "-3", 1);
    setenv("TESTVM_CREATE_RESULT", "-6", 1);
    open();
    JDK1_1InitArgs args = {};
    args.version = JNI_VERSION_1_1;
    EXPECT_EQ(entry<GetDefaultArgs>("JNI_GetDefaultJavaVMInitArgs")(&args), -3);
    EXPECT_STREQ(args.classpath, "testvm-default-classpath") << "defaults filled all the same";
    JavaVM* vm = nullptr;
    void* env = nullptr;
    EXPECT_EQ(entry<Create>("JNI_CreateJavaVM")(&vm, &env, &args), -6);
    EXPECT_EQ(vm, nullptr);
    EXPECT_EQ(env, nullptr);
}

TEST_F(TestVM, ClassesAreSteered) {
    struct Row {
        const char* classes;  // TESTVM_CLASSES, null for unset
        bool failString;
        const char* name;
        bool found;
    };
    constexpr Row rows[] = {
        {nullptr, false, "com/zentrel/gui/ZentrelGUI", true},
        {nullptr, false, "com.zentrel.gui.ZentrelGUI", false},
        {nullptr, false, "java/lang/String", true},
        {nullptr, true, "java/lang/String", false},
        {"a/B,Hello,c/D", false, "Hello", true},
        {"a/B,Hello,c/D", false, "c/D", true},
        {"a/B,Hello,c/D", false, "c/", false},
        {"a/B,Hello,c/D", false, "com/zentrel/gui/ZentrelGUI", false},
        {"", false, "com/zentrel/gui/ZentrelGUI", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.classes ? row.classes : "(unset)") + " " + row.name);
        if (row.classes)
            setenv("TESTVM_CLASSES", row.classes, 1);
        else
            unsetenv("TESTVM_CLASSES");
        setenv("TESTVM_FAIL_STRING", row.failString ? "1" : "0", 1);
        open();
        JNIEnv* env = start();
        EXPECT_EQ(env->FindClass(row.name) != nullptr, row.found);
        EXPECT_EQ(env->ExceptionOccurred() != nullptr, !row.found) << "a missing class throws";
        close();
    }
}

TEST_F(TestVM, MainIsOnlyInApplicationClasses) {
    open();
    JNIEnv* env = start();
    jclass string = env->FindClass("java/lang/String");
    EXPECT_EQ(env->GetStaticMethodID(string, "main", "([Ljava/lang/String;)V"), nullptr);
    EXPECT_NE(env->ExceptionOccurred(), nullptr);
    close();

    setenv("TESTVM_NO_MAIN", "1", 1);
    open();
    env = start();
    jclass application = env->FindClass("com/zentrel/gui/ZentrelGUI");
    EXPECT_EQ(env->GetStaticMethodID(application, "main", "([Ljava/lang/String;)V"), nullptr);
    EXPECT_NE(env->ExceptionOccurred(), nullptr);
    EXPECT_EQ(lines().back(), "ExceptionOccurred 1");
}

TEST_F(TestVM, FailElementFailsThatString) {
    setenv("TESTVM_FAIL_ELEMENT", "1", 1);
    open();
    JNIEnv* env = start();
    EXPECT_EQ(newStringArray(env, {"a", "b", "c"}), nullptr);
    EXPECT_NE(env->ExceptionOccurred(), nullptr);
    const std::vector<std::string> got = lines();
    const std::vector<std::string> tail = {
        "NewObject b", "NewObject failed", "DeleteLocalRef bytes", "ExceptionOccurred 1"};
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(got.end() - tail.size(), got.end()), tail);
    EXPECT_EQ(std::count(got.begin(), got.end(), "NewObject failed"), 1);
}

TEST_F(TestVM, ThrowingMainIsDescribedOnce) {
    setenv("TESTVM_MAIN_THROWS", "1", 1);
    open();
    JNIEnv* env = start();
    jclass type = env->FindClass("com/zentrel/gui/ZentrelGUI");
    env->CallStaticVoidMethod(type, env->GetStaticMethodID(type, "main", "([Ljava/lang/String;)V"),
                              newStringArray(env, {}));
    EXPECT_NE(env->ExceptionOccurred(), nullptr);
    testing::internal::CaptureStderr();
    env->ExceptionDescribe();
    env->ExceptionDescribe();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Exception in thread \"main\" java.lang.RuntimeException: thrown by the test VM\n");
    EXPECT_EQ(env->ExceptionOccurred(), nullptr);
}

TEST_F(TestVM, FatalErrorEndsTheProcessWith70) {
    open();
    JNIEnv* env = start();
    EXPECT_EXIT(env->FatalError("Couldn't build argument list for main\n"),
                testing::ExitedWithCode(70),
                "^FATAL ERROR in native method: Couldn't build argument list for main\n");
    const std::vector<std::string> expected = {
        "FatalError Couldn't build argument list for main\\x0a"};
    EXPECT_EQ(lines(), expected) << "ends without running exit handlers, so no Exit";
}

TEST_F(TestVM, MisuseAborts) {
    open();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    JavaVMInitArgs args = {};
    args.version = JNI_VERSION_1_2;
    ASSERT_EQ(entry<Create>("JNI_CreateJavaVM")(&vm, reinterpret_cast<void**>(&env), &args), 0);
    jclass string = env->FindClass("java/lang/String");
    int local = 0;
    EXPECT_DEATH(env->GetVersion(), "testvm: unexpected JNI call: JNIEnv slot 4\n");
    EXPECT_DEATH(vm->DetachCurrentThread(), "testvm: unexpected JNI call: JavaVM slot 5\n");
    EXPECT_DEATH(env->NewByteArray(-1); env->NewByteArray(1),
                 "testvm: NewByteArray: called with an exception pending");
    EXPECT_DEATH(env->DeleteLocalRef(string); env->GetMethodID(string, "<init>", "([B)V"),
                 "testvm: GetMethodID: use of a deleted local reference");
    EXPECT_DEATH(env->NewObjectArray(1, reinterpret_cast<jclass>(&local), nullptr),
                 "testvm: NewObjectArray: not a reference of this VM");
    EXPECT_DEATH(env->SetByteArrayRegion(reinterpret_cast<jbyteArray>(string), 0, 0, nullptr),
                 "testvm: SetByteArrayRegion: reference of the wrong kind");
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

TEST_F(TestVM, NothingIsLoggedWithoutTestVMLog) {
    unsetenv("TESTVM_LOG");
    open();
    JNIEnv* env = start();
    EXPECT_NE(env->FindClass("java/lang/String"), nullptr);
    close();
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "the folder is still empty";
}

}  // namespace
