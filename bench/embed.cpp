// embed.cpp - the bare JNI embedding that bench/run.sh measures the launcher against:
// load libjvm, create the VM with the launcher's four options for the built-in command
// line, run the sample's main with no arguments, destroy the VM. Host build only.
#include <dlfcn.h>
#include <jni.h>

#include <cstdio>

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// The launcher's option list: its class path for ".", then the built-in command line's
// two properties and its class path. JavaVMOption wants writable strings.
static char optionText[][32] = {
    "-Djava.class.path=.",
    "-Dcom.zentrel.log=false",
    "-Dcom.zentrel.windowlog=false",
    "-Djava.class.path=Zentrel.jar",
};
static constexpr int optionCount = sizeof optionText / sizeof optionText[0];

static int Fail(const char* what) {
    std::fprintf(stderr, "embed: %s\n", what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBJVM\n", argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (lib == nullptr)
        return Fail(dlerror());
    auto create = reinterpret_cast<CreateJavaVM>(dlsym(lib, "JNI_CreateJavaVM"));
    if (create == nullptr)
        return Fail("no JNI_CreateJavaVM");

    JavaVMOption options[optionCount] = {};
    for (int i = 0; i < optionCount; i++)
        options[i].optionString = optionText[i];
    JavaVMInitArgs args = {};
    args.version = JNI_VERSION_1_2;
    args.nOptions = optionCount;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK)
        return Fail("JNI_CreateJavaVM failed");

    jclass app = env->FindClass("com/zentrel/gui/ZentrelGUI");
    if (app == nullptr)
        return Fail("class not found");
    jmethodID main = env->GetStaticMethodID(app, "main", "([Ljava/lang/String;)V");
    if (main == nullptr)
        return Fail("no main");
    jclass string = env->FindClass("java/lang/String");
    jobjectArray noArgs = string != nullptr ? env->NewObjectArray(0, string, nullptr) : nullptr;
    if (noArgs == nullptr)
        return Fail("no argument array");
    env->CallStaticVoidMethod(app, main, noArgs);
    if (env->ExceptionOccurred())
        env->ExceptionDescribe();
    vm->DestroyJavaVM();
    dlclose(lib);
    return 0;
}
