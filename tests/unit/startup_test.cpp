// startup_test.cpp - the Java side of a start-up, in-process against the test VM
// library: the String[] for main, the property array a 1.1 VM receives, and the
// class name's copy made before the VM exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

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

// The calls that make element `index`, its text logged as `text` (UTF-8).
Lines Element(int index, const std::string& text) {
    return {"NewString " + text, "SetObjectArrayElement " + std::to_string(index), "DeleteLocalRef string"};
}

// The strings are ANSI text, the host's UTF-8 here: each reaches the VM as the
// characters it stands for.
TEST_F(TestVM, StringArrayIsBuiltElementByElementInOrder) {
    char a[] = "a", empty[] = "", high[] = "\xc3\xa9\xd0\x94";
    char* strings[] = {a, empty, high};
    ASSERT_NE(NewStringArray(env, strings, 3), nullptr);
    Lines expected = {"FindClass java/lang/String", "NewObjectArray 3"};
    for (const Lines& element : {Element(0, "a"), Element(1, ""), Element(2, "\\xc3\\xa9\\xd0\\x94")})
        expected.insert(expected.end(), element.begin(), element.end());
    EXPECT_EQ(ReadLines(log), expected);
}

// The program's own arguments follow, as the wide text they came as.
TEST_F(TestVM, PassedArgumentsFollowTheBuiltInOnes) {
    char a[] = "a";
    char* strings[] = {a};
    std::u16string first = u"\u041e \U0001F600", second = u"";
    WCHAR* passed[] = {&first[0], &second[0], nullptr};
    passedArgs = passed;
    numPassedArgs = 2;
    ASSERT_NE(NewStringArray(env, strings, 1), nullptr);
    Lines expected = {"FindClass java/lang/String", "NewObjectArray 3"};
    for (const Lines& element : {Element(0, "a"), Element(1, "\\xd0\\x9e \\xf0\\x9f\\x98\\x80"), Element(2, "")})
        expected.insert(expected.end(), element.begin(), element.end());
    EXPECT_EQ(ReadLines(log), expected);
    ResetLauncher();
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
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "NewString b");
    EXPECT_EQ(lines.back(), "NewString failed");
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
        std::vector<std::size_t> requests;
        {
            HeapWatch heap;
            InitializeJVM_1_1(&argc, &argv, &settings, &library);
            requests = heap.Requests();
        }
        const auto five = std::count(requests.begin(), requests.end(), 5 * sizeof(char*));
        const auto eight = std::count(requests.begin(), requests.end(), 8 * sizeof(char*));
        EXPECT_EQ(five, count == 4 ? 1 : 0);
        EXPECT_EQ(eight, 0);
        const Lines lines = ReadLines(log);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "properties=" + std::to_string(count)), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "DestroyJavaVM"), lines.end());
        EXPECT_EQ(props, nullptr);  // released once the VM exists
    }
    ResetLauncher();
}

// The class name is copied before the VM exists, on both paths: when that
// allocation fails, the process ends with no VM created.
TEST(ClassName, FailedCopyEndsTheLaunchBeforeTheVM) {
    std::string name(50, 'C');  // copied into 51 bytes, a size nothing else on the way asks for
    for (const bool oneOne : {true, false}) {
        SCOPED_TRACE(oneOne ? "1.1" : "1.2");
        ResetLauncher();
        TempDir dir;
        const std::string log = dir.path() + "/vm.log";
        ScopedEnv logEnv("TESTVM_LOG", log.c_str());
        ScopedEnv classes("TESTVM_CLASSES", name.c_str());
        char* vector[] = {&name[0], nullptr};
        char** argv = vector;
        int argc = 1;
        JRESettings settings{};
        settings.classPath = const_cast<char*>("rt");
        HMODULE library = JRE_LoadLibrary(TESTVM.c_str());
        ASSERT_NE(library, nullptr);
        EXPECT_EXIT(
            {
                HeapWatch heap(name.size() + 1);
                oneOne ? InitializeJVM_1_1(&argc, &argv, &settings, &library)
                       : InitializeJVM_1_2(&argc, &argv, &settings, &library);
            },
            ::testing::ExitedWithCode(1), "calloc");
        const Lines lines = ReadLines(log);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Exit"), lines.end()) << "the log is the child's";
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("CreateJavaVM", 0), std::string::npos) << line;
        JRE_UnloadLibrary(library);
    }
    ResetLauncher();
}

}  // namespace
