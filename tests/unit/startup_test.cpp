// startup_test.cpp - the Java side of a start-up, in-process against the test VM
// library: the String[] for main, and the property array a 1.1 VM receives.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
// In a build with AddressSanitizer the heap is the sanitizer's, whose free
// takes only its own blocks: the replacement passes requests on to it.
extern "C" [[gnu::weak]] void* __interceptor_calloc(std::size_t count, std::size_t size);

namespace {

// Sizes of the calloc requests made while `recording` is set. calloc itself is
// replaced for the whole test program; it only records and passes on.
bool recording = false;
std::size_t requests[256];
std::size_t requestCount = 0;

}  // namespace

extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (recording && requestCount < sizeof requests / sizeof requests[0])
        requests[requestCount++] = count * size;
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

namespace {

using Lines = std::vector<std::string>;

Lines ReadLines(const std::string& path) {
    std::istringstream in(ReadFile(path));
    Lines lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::string TESTVM = std::string(TESTVM_DIR) + "/testvm.so";

// A 1.2 VM of the test library, created for the test and destroyed after it.
class TestVM : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLauncher();
        library = JRE_LoadLibrary(TESTVM.c_str());
        ASSERT_NE(library, nullptr) << TESTVM;
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_2;
        ASSERT_EQ(JRE_CreateJavaVM(library, &vm, &env, &args), 0);
        std::remove(log.c_str());  // from here on the log holds the test's own calls
    }
    void TearDown() override {
        vm->DestroyJavaVM();
        JRE_UnloadLibrary(library);
    }

    TempDir dir;
    std::string log = dir.path() + "/vm.log";
    ScopedEnv logEnv{"TESTVM_LOG", log.c_str()};
    HMODULE library = nullptr;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
};

// The calls that make element `index` from `length` bytes, logged as `text`.
Lines Element(int index, std::size_t length, const std::string& text) {
    return {"FindClass java/lang/String",
            "GetMethodID <init> ([B)V",
            "NewByteArray " + std::to_string(length),
            "SetByteArrayRegion 0 " + std::to_string(length) + " " + text,
            "ExceptionOccurred 0",
            "NewObject " + text,
            "DeleteLocalRef bytes",
            "SetObjectArrayElement " + std::to_string(index),
            "DeleteLocalRef string"};
}

TEST_F(TestVM, StringArrayIsBuiltElementByElementInOrder) {
    char a[] = "a", empty[] = "", high[] = "\xe9\x80\xff";
    char* strings[] = {a, empty, high};
    ASSERT_NE(NewStringArray(env, strings, 3), nullptr);
    Lines expected = {"FindClass java/lang/String", "NewObjectArray 3"};
    for (const Lines& element : {Element(0, 1, "a"), Element(1, 0, ""), Element(2, 3, "\\xe9\\x80\\xff")})
        expected.insert(expected.end(), element.begin(), element.end());
    EXPECT_EQ(ReadLines(log), expected);
}

TEST_F(TestVM, NoArgumentsGiveAnEmptyArray) {
    EXPECT_NE(NewStringArray(env, nullptr, 0), nullptr);
    EXPECT_EQ(ReadLines(log), (Lines{"FindClass java/lang/String", "NewObjectArray 0"}));
}

TEST_F(TestVM, FailingElementEndsTheArrayThere) {
    ScopedEnv fail("TESTVM_FAIL_ELEMENT", "1");
    char a[] = "a", b[] = "b", c[] = "c";
    char* strings[] = {a, b, c};
    EXPECT_EQ(NewStringArray(env, strings, 3), nullptr);
    Lines lines = ReadLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "NewObject b");
    EXPECT_EQ(lines[lines.size() - 2], "NewObject failed");
    EXPECT_EQ(lines.back(), "DeleteLocalRef bytes");  // the byte array is released even so
    testing::internal::CaptureStderr();
    env->ExceptionDescribe();  // clears the exception the failure left pending
    testing::internal::GetCapturedStderr();
}

TEST_F(TestVM, MissingStringClassGivesNoArray) {
    ScopedEnv fail("TESTVM_FAIL_STRING", "1");
    EXPECT_EQ(NewStringArray(env, nullptr, 0), nullptr);
    EXPECT_EQ(ReadLines(log), (Lines{"FindClass java/lang/String"}));
    testing::internal::CaptureStderr();
    env->ExceptionDescribe();  // clears the exception the failure left pending
    testing::internal::GetCapturedStderr();
}

// A full property array is ended with its null in an array exactly one entry
// longer; one with room left is ended in place.
TEST(PropertyArray, GrowsByExactlyOneWhenFull) {
    for (int count : {3, 4}) {
        SCOPED_TRACE(count);
        ResetLauncher();
        TempDir dir;
        const std::string log = dir.path() + "/vm.log";
        ScopedEnv logEnv("TESTVM_LOG", log.c_str());
        ScopedEnv classes("TESTVM_CLASSES", "Main");
        std::vector<std::string> texts;
        for (int i = 0; i < count; i++)
            texts.push_back("p" + std::to_string(i) + "=v");
        for (std::string& text : texts)
            AddProperty(&text[0]);
        ASSERT_EQ(maxProps, 4);

        char main[] = "Main";
        char* vector[] = {main, nullptr};
        char** argv = vector;
        int argc = 1;
        JRESettings settings{};
        settings.classPath = const_cast<char*>("rt");
        HMODULE library = JRE_LoadLibrary(TESTVM.c_str());
        ASSERT_NE(library, nullptr);
        requestCount = 0;
        recording = true;
        InitializeJVM_1_1(&argc, &argv, &settings, &library);
        recording = false;

        int five = 0, eight = 0;
        for (std::size_t i = 0; i < requestCount; i++) {
            five += requests[i] == 5 * sizeof(char*);
            eight += requests[i] == 8 * sizeof(char*);
        }
        EXPECT_EQ(five, count == 4 ? 1 : 0);
        EXPECT_EQ(eight, 0);
        const Lines lines = ReadLines(log);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "properties=" + std::to_string(count)), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "DestroyJavaVM"), lines.end());
        EXPECT_EQ(props, nullptr);  // released once the VM exists
    }
    ResetLauncher();
}

}  // namespace
