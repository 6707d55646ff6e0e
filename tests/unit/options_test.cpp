// options_test.cpp - the option languages of both VM generations: the 1.2
// translation into VM options and the 1.1 parser that fills the start-up record.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Strings = std::vector<std::string>;

// An argument vector as BuildArgv makes it: count elements and a null entry.
struct Vector {
    // The strings are copied before their addresses are taken, so each pointer refers to this
    // object's own text. A copy of a Vector would still point into the original's strings, so pass
    // it by reference and keep it alive as long as anything uses its pointers.
    explicit Vector(const Strings& elements) : texts(elements) {
        for (std::string& text : texts)
            pointers.push_back(&text[0]);
        // The null entry is there for an empty list too, so data() then still points at a readable
        // argv that ends at once.
        pointers.push_back(nullptr);
    }
    Strings texts;
    std::vector<char*> pointers;
};

// A snapshot of one translation, held as copies so that it can be compared after the launcher's
// globals are reset and the argument strings are gone.
struct Translation {
    bool ok;
    Strings options;  // added by the translation
    int argc;
    int index;  // where the vector was left
    std::string err;
};

// Compared by address, not by text: a name that still equals this pointer was not written by the
// parser, which a null start value could not tell apart from a written null.
constexpr const char* UNSET = "(unset)";

// Runs the 1.2 translation from a reset state and resets again afterwards, so neither options nor
// flags pass from one table row to the next. The two names are handed in but not reported;
// NamesAfterTheOptions covers them.
Translation Translate(const Strings& elements) {
    ResetLauncher();
    Vector v(elements);
    int argc = static_cast<int>(elements.size());
    char** argv = v.pointers.data();
    char* jar = const_cast<char*>(UNSET);
    char* cls = const_cast<char*>(UNSET);
    testing::internal::CaptureStderr();
    const bool ok = ParseOptions_1_2(&argc, &argv, &jar, &cls);
    // The difference between the moved argv and the start of the vector is the number of entries
    // stepped over. Standard error is collected here, before the checks below can fail and print.
    Translation t{ok, {}, argc, static_cast<int>(argv - v.pointers.data()),
                  testing::internal::GetCapturedStderr()};
    for (int i = 0; i < numOptions; i++) {
        // Assigning to std::string copies the text while the vector and the option table both
        // still hold it.
        t.options.push_back(options[i].optionString);
        EXPECT_EQ(options[i].extraInfo, nullptr);
    }
    ResetLauncher();
    return t;
}

struct TranslationCase {
    Strings args;
    bool ok;
    Strings options;
    int argc;   // left after the translation
    int index;  // vector position after it
    const char* err;
};

TEST(Options12, TranslationTable) {
    // With a class name the vector ends just past it: in the first row all five elements are used
    // up, so argc is 0 and index 5. Without one, argc and index stay as they were, though the
    // options are still added. A failed row keeps the options found before the failure as well.
    // "-profile" shows that -prof matches as a prefix: six characters are skipped, which leaves
    // "le" as the file name. "-showversion" adds no option, hence seven arguments and five
    // options.
    const TranslationCase cases[] = {
        {{"-Dcom.zentrel.log=false", "-Dcom.zentrel.windowlog=false", "-cp", "Zentrel.jar", "com.zentrel.gui.ZentrelGUI"},
         true, {"-Dcom.zentrel.log=false", "-Dcom.zentrel.windowlog=false", "-Djava.class.path=Zentrel.jar"}, 0, 5, ""},
        {{"-mx64m", "-ss256k", "-oss1m", "-msfoo", "Main"}, true, {"-Xmx64m", "-Xss256k", "-Xoss1m", "-Xmsfoo"}, 0, 5, ""},
        {{"-prof", "-prof:my.prof", "-profile", "-prof:", "Main"},
         true,
         {"-Xrunhprof:cpu=old,file=java.prof", "-Xrunhprof:cpu=old,file=my.prof", "-Xrunhprof:cpu=old,file=le",
          "-Xrunhprof:cpu=old,file="},
         0, 5, ""},
        {{"-Xfuture", "-verify", "-verifyremote", "-noverify", "Main"},
         true, {"-Xverify:all", "-Xverify:all", "-Xverify:remote", "-Xverify:none"}, 0, 5, ""},
        {{"-verbosegc", "-t", "-tm", "-debug", "-noclassgc", "-showversion", "Main"},
         true, {"-verbose:gc", "-Xt", "-Xtm", "-Xdebug", "-Xnoclassgc"}, 0, 7, ""},
        {{"-Xmx64m", "-Dname=value", "-bogus", "-", "Main"}, true, {"-Xmx64m", "-Dname=value", "-bogus", "-"}, 0, 5, ""},
        {{"-cp", "a", "-classpath", "b", "Main"}, true, {"-Djava.class.path=a", "-Djava.class.path=b"}, 0, 5, ""},
        {{"-cp", "-help", "Main"}, true, {"-Djava.class.path=-help"}, 0, 3, ""},
        {{"-checksource", "Main"}, true, {}, 0, 2, "Warning: -checksource option is no longer supported.\n"},
        {{"-cs", "-noasyncgc", "Main"}, true, {}, 0, 3,
         "Warning: -cs option is no longer supported.\nWarning: -noasyncgc option is no longer supported.\n"},
        {{"Main", "-mx64m", "-help"}, true, {}, 2, 1, ""},
        {{"-mx64m", "-Dx"}, true, {"-Xmx64m", "-Dx"}, 2, 0, ""},  // options only: nothing is written
        {{}, true, {}, 0, 0, ""},
        {{"-version", "Main"}, true, {}, 2, 0, ""},
        {{"-Dx", "-cp"}, false, {"-Dx"}, 2, 0, "-cp requires class path specification\n"},
        {{"-classpath"}, false, {}, 1, 0, "-classpath requires class path specification\n"},
        {{"-cp", "x", "-help", "Main"}, false, {"-Djava.class.path=x"}, 4, 0, ""},
        {{"-h"}, false, {}, 1, 0, ""},
        {{"-?"}, false, {}, 1, 0, ""},
        {{"-X", "Main"}, false, {}, 2, 0, ""},
    };
    for (const TranslationCase& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        // The joined arguments label a failure, since many rows share the same expected values.
        SCOPED_TRACE(trace);
        const Translation t = Translate(c.args);
        EXPECT_EQ(t.ok, c.ok);
        EXPECT_EQ(t.options, c.options);
        EXPECT_EQ(t.argc, c.argc);
        EXPECT_EQ(t.index, c.index);
        EXPECT_EQ(t.err, c.err);
    }
}

TEST(Options12, NamesAfterTheOptions) {
    ResetLauncher();
    // "-b" comes after the class name, so it belongs to the program and is not read as an option.
    // Of the four elements two are consumed, which leaves argc 2 with argv at "a".
    Vector v({"-Dx", "Main", "a", "-b"});
    int argc = 4;
    char** argv = v.pointers.data();
    char *jar = nullptr, *cls = nullptr;
    ASSERT_TRUE(ParseOptions_1_2(&argc, &argv, &jar, &cls));
    // The name is the argument's own pointer, not a copy, so the vector has to outlive its use.
    EXPECT_EQ(cls, v.pointers[1]);
    EXPECT_EQ(jar, nullptr);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(argv, v.pointers.data() + 2);

    Vector j({"-jar", "app.jar", "a", "b"});
    argc = 4;
    argv = j.pointers.data();
    // Starting from a non-null marker proves that -jar writes null into the class name instead of
    // merely leaving it alone.
    cls = const_cast<char*>(UNSET);
    ASSERT_TRUE(ParseOptions_1_2(&argc, &argv, &jar, &cls));
    EXPECT_EQ(jar, j.pointers[1]);
    EXPECT_EQ(cls, nullptr);
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(*argv, "a");

    // After -version, and with no name, both names keep what they held.
    Vector n({"-version", "Main"});
    argc = 2;
    argv = n.pointers.data();
    // Both names share the marker, and the address checks below show that neither was replaced
    // although "Main" follows -version.
    jar = cls = const_cast<char*>(UNSET);
    ASSERT_TRUE(ParseOptions_1_2(&argc, &argv, &jar, &cls));
    EXPECT_EQ(jar, UNSET);
    EXPECT_EQ(cls, UNSET);
    ResetLauncher();
}

// The version text goes to standard error and the call returns false, the same result as for a bad
// option, so a caller can't tell from the result alone that nothing was wrong. No option is added.
TEST(Options12, FullVersionNamesTheProgram) {
    ResetLauncher();
    Vector v({"-fullversion", "Main"});
    int argc = 2;
    char** argv = v.pointers.data();
    char *jar = nullptr, *cls = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ParseOptions_1_2(&argc, &argv, &jar, &cls));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unit_tests full version \"1.2\"\n");
    EXPECT_EQ(numOptions, 0);
    ResetLauncher();
}

// 1.1 ------------------------------------------------------------------------

TEST(Atoml, SizesWithUnits) {
    // A single k or M suffix in either case multiplies by 1024 or 1048576, and -1 reports text
    // that is no size or does not fit 32 bits. 2047m gives 2146435072, while 2048m would be
    // 2147483648, one more than INT32_MAX. On the negative side -2048m is exactly INT32_MIN and
    // still fits. Missing digits count as 0, so "k" is 0 and not an error.
    struct {
        const char* text;
        std::int32_t size;
    } cases[] = {
        {"64m", 67108864},  {"64M", 67108864},    {"512k", 524288},     {"512K", 524288},
        {"4096", 4096},     {"", 0},              {"k", 0},             {"-2k", -2048},
        {" 12", 12},        {"+7", 7},            {"64mb", -1},         {"1g", -1},
        {"12x", -1},        {"2047m", 2146435072}, {"2048m", -1},       {"2097151k", 2147482624},
        {"2097152k", -1},   {"2147483647", INT32_MAX}, {"2147483648", -1}, {"-2048m", INT32_MIN},
        {"-2049m", -1},     {"99999999999m", -1}, {"99999999999999999999", -1}, {"-2147483649", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atoml(c.text), c.size);
    }
}

// Everything one run of the 1.1 parser leaves behind: the changed record, the global heap
// settings, the properties, the position in the vector and the messages.
struct Parse11 {
    unsigned char status;
    JDK1_1InitArgs args;
    HeapOptions heap;
    Strings props;
    int argc;
    int index;
    std::string err;
};

// Runs the 1.1 parser on a record whose fields all hold 7 and a class path "rt".
Parse11 Parse(const Strings& elements) {
    ResetLauncher();
    Vector v(elements);
    int argc = static_cast<int>(elements.size());
    char** argv = v.pointers.data();
    Parse11 p{};
    std::memset(&p.args, 0, sizeof p.args);
    // 7 is below the 1000 that these sizes need and is not a value the flag options store, so a
    // field that still holds 7 was left alone.
    p.args.nativeStackSize = p.args.javaStackSize = p.args.minHeapSize = p.args.maxHeapSize = 7;
    p.args.verifyMode = p.args.enableClassGC = p.args.enableVerboseGC = p.args.disableAsyncGC = p.args.verbose = 7;
    p.args.classpath = const_cast<char*>("rt");
    // The heap settings live in a global and not in the argument record, so they are seeded
    // separately, after the reset, and copied back out before the next one.
    heapoptsJre = HeapOptions{0.5f, 0.5f, 7, 7};
    testing::internal::CaptureStderr();
    p.status = ParseOptions_1_1(&argc, &argv, &p.args);
    p.err = testing::internal::GetCapturedStderr();
    p.heap = heapoptsJre;
    // The entries of props can point into the argument strings, so they are copied while v still
    // exists.
    for (int i = 0; i < numProps; i++)
        p.props.push_back(props[i]);
    p.argc = argc;
    p.index = static_cast<int>(argv - v.pointers.data());
    // Keep the class path while the vector's strings still exist.
    static std::string classpath;
    // One static string serves all calls, so a result's class path is good only until the next
    // Parse. A null class path becomes the text "(null)" and can still be compared as a string.
    classpath = p.args.classpath != nullptr ? p.args.classpath : "(null)";
    p.args.classpath = &classpath[0];
    ResetLauncher();
    return p;
}

// Text that is no size, such as "-mxfoo", is dropped silently: the status stays 0, no message
// appears and the field keeps its 7. The 1.2 translation differs and passes "-msfoo" on as
// "-Xmsfoo".
TEST(Options11, SizesTakeOnlyAThousandOrMore) {
    struct {
        const char* option;
        // The member pointer names the field the option has to write, so one loop can check fields
        // of different names.
        jint JDK1_1InitArgs::*field;
        jint value;
    } cases[] = {
        {"-mx64m", &JDK1_1InitArgs::maxHeapSize, 67108864}, {"-mxfoo", &JDK1_1InitArgs::maxHeapSize, 7},
        {"-ms1k", &JDK1_1InitArgs::minHeapSize, 1024},      {"-ss0", &JDK1_1InitArgs::nativeStackSize, 7},
        {"-ss256k", &JDK1_1InitArgs::nativeStackSize, 262144}, {"-oss1m", &JDK1_1InitArgs::javaStackSize, 1048576},
        {"-mx99999999999m", &JDK1_1InitArgs::maxHeapSize, 7}, {"-mx-5m", &JDK1_1InitArgs::maxHeapSize, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Parse11 p = Parse({c.option, "Main"});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.args.*c.field, c.value);
        EXPECT_EQ(p.err, "");
    }
}

// Each size option's least size is taken, and one less is not.
TEST(Options11, EachSizeStartsAtItsMinimum) {
    struct {
        const char* option;
        jint JDK1_1InitArgs::*field;       // null for a heapoptsJre size
        std::int32_t HeapOptions::*heap;
        std::int32_t minimum;
    } rows[] = {
        {"-ss", &JDK1_1InitArgs::nativeStackSize, nullptr, 1000}, {"-oss", &JDK1_1InitArgs::javaStackSize, nullptr, 1000},
        {"-ms", &JDK1_1InitArgs::minHeapSize, nullptr, 1000},     {"-mx", &JDK1_1InitArgs::maxHeapSize, nullptr, 1000},
        {"-maxe", nullptr, &HeapOptions::maxe, 0},                {"-mine", nullptr, &HeapOptions::mine, 0},
    };
    for (const auto& row : rows) {
        for (const std::int32_t size : {row.minimum - 1, row.minimum}) {
            // For the heap sizes the value below the minimum is negative, which makes options such
            // as "-maxe-1"; for the others the pair is 999 and 1000.
            const std::string option = row.option + std::to_string(size);
            SCOPED_TRACE(option);
            const Parse11 p = Parse({option, "Main"});
            EXPECT_EQ(p.status, 0);
            // Exactly one of the two member pointers in a row is set, and it decides whether the
            // record or the global heap settings are read. The rejected size must leave the seeded
            // 7.
            EXPECT_EQ(row.field != nullptr ? p.args.*row.field : p.heap.*row.heap, size == row.minimum ? size : 7);
        }
    }
}

TEST(Options11, HeapTuning) {
    // Fractions count only from 0 to 1, both ends included, so 1.5, -0.1 and nan leave the seeded
    // 0.5. Text without a number reads as 0, which is in range: "-maxf" and "-maxfx" therefore
    // store 0.0, and "-minek" stores 0. The accepted fractions are exact in binary, so plain
    // equality is enough.
    struct {
        const char* option;
        float minf, maxf;
        std::int32_t mine, maxe;
    } cases[] = {
        {"-minf0.25", 0.25f, 0.5f, 7, 7}, {"-maxf1.5", 0.5f, 0.5f, 7, 7}, {"-maxf-0.1", 0.5f, 0.5f, 7, 7},
        {"-maxf", 0.5f, 0.0f, 7, 7},      {"-maxfx", 0.5f, 0.0f, 7, 7},   {"-maxf1", 0.5f, 1.0f, 7, 7},
        {"-minf0", 0.0f, 0.5f, 7, 7},     {"-maxfnan", 0.5f, 0.5f, 7, 7}, {"-mine0", 0.5f, 0.5f, 0, 7},
        {"-mine-1", 0.5f, 0.5f, 7, 7},    {"-minek", 0.5f, 0.5f, 0, 7},   {"-maxe2m", 0.5f, 0.5f, 7, 2097152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Parse11 p = Parse({c.option, "Main"});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.heap.minf, c.minf);
        EXPECT_EQ(p.heap.maxf, c.maxf);
        EXPECT_EQ(p.heap.mine, c.mine);
        EXPECT_EQ(p.heap.maxe, c.maxe);
    }
}

TEST(Options11, FlagsAndProperties) {
    const Parse11 p = Parse({"-noasyncgc", "-noclassgc", "-verbosegc", "-v", "-Dfoo", "-D", "-Da=b c", "-nojit",
                             "-verifyremote", "Main"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.args.disableAsyncGC, 1);
    EXPECT_EQ(p.args.enableClassGC, 0);
    EXPECT_EQ(p.args.enableVerboseGC, 1);
    EXPECT_EQ(p.args.verbose, 1);
    EXPECT_EQ(p.args.verifyMode, 1);
    // Properties keep the order of the command line. A bare -D yields an empty entry, and -nojit
    // is turned into a property with an empty value.
    EXPECT_EQ(p.props, (Strings{"foo", "", "a=b c", "java.compiler="}));

    // Each mode is tried by itself, because in one command line a later verify option could hide
    // the effect of an earlier one.
    for (auto [option, mode] : {std::pair{"-verify", 2}, {"-noverify", 0}, {"-verifyremote", 1}}) {
        EXPECT_EQ(Parse({option}).args.verifyMode, mode) << option;
    }
    const Parse11 gc = Parse({"-verbosegc"});
    // "-verbosegc" begins with "-verbose", so a prefix match would also switch on verbose; the 7
    // shows that it does not.
    EXPECT_EQ(gc.args.verbose, 7);
    EXPECT_EQ(Parse({"-verbose"}).args.verbose, 1);
}

// A -D property is the rest of the argument in the argument's own storage.
TEST(Options11, PropertiesPointIntoTheArguments) {
    ResetLauncher();
    Vector v({"-Dk=v", "Main"});
    int argc = 2;
    char** argv = v.pointers.data();
    JDK1_1InitArgs args{};
    ASSERT_EQ(ParseOptions_1_1(&argc, &argv, &args), 0);
    ASSERT_EQ(numProps, 1);
    // The offset of 2 skips "-D". Since nothing is copied, the argument strings must live as long
    // as the properties are in use.
    EXPECT_EQ(props[0], v.pointers[0] + 2);
    ResetLauncher();
}

TEST(Options11, ClassPaths) {
    // -classpath replaces the path, and -cp puts its value in front of the current one, so order
    // matters. Starting from "rt", "-classpath a -cp b" goes to "a" and then "b;a", while "-cp b
    // -classpath a" goes to "b;rt" and then just "a". The value is taken as it stands, even when
    // it looks like an option.
    struct {
        Strings args;
        const char* classpath;
    } cases[] = {
        {{"-classpath", "a", "-cp", "b", "Main"}, "b;a"},
        {{"-cp", "b", "-classpath", "a", "Main"}, "a"},
        {{"-cp", "a", "-cp", "b", "Main"}, "b;a;rt"},
        {{"-cp", "-x", "Main"}, "-x;rt"},
        {{"-classpath", "-help", "Main"}, "-help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Parse11 p = Parse(c.args);
        EXPECT_EQ(p.status, 0);
        EXPECT_STREQ(p.args.classpath, c.classpath);
        // The vector stops at the class name, the last element here. The 1.2 translation steps
        // past it.
        EXPECT_EQ(p.index, static_cast<int>(c.args.size()) - 1);
    }
}

TEST(Options11, WhatIsConsumedAndWhereTheVectorEnds) {
    // Three elements are used up, the value of -cp among them, so both the count left and the
    // index are 3 and "Main" is next.
    Parse11 p = Parse({"-ss256k", "-cp", "x", "Main", "a", "-b"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.argc, 3);
    EXPECT_EQ(p.index, 3);

    // Options without a class name are consumed here, which leaves argv at the null entry. The 1.2
    // translation leaves both count and position alone in that case.
    p = Parse({"-verbose", "-Dx"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.argc, 0);
    EXPECT_EQ(p.index, 2);

    p = Parse({});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.index, 0);
}

TEST(Options11, Failures) {
    // Names must match in full, so "-verb" and "-help2" are illegal and not short or long forms of
    // known options. A help request fails with the same status but adds nothing to standard error.
    struct {
        Strings args;
        const char* err;
    } cases[] = {
        {{"-cp"}, "No class path given for cp option\n"},
        {{"-Dx", "-classpath"}, "No class path given for classpath option\n"},
        {{"-cp", "x", "-help", "Main"}, ""},
        {{"-?"}, ""},
        {{"-h", "Main"}, ""},
        {{"-", "Main"}, "Illegal option: -\n"},
        {{"-verb", "Main"}, "Illegal option: -verb\n"},
        {{"-jar", "app.jar"}, "Illegal option: -jar\n"},
        {{"-help2"}, "Illegal option: -help2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Parse11 p = Parse(c.args);
        // The status is an unsigned char, so failure compares as 255; a comparison with -1 would
        // not match.
        EXPECT_EQ(p.status, 0xFF);
        EXPECT_EQ(p.err, c.err);
        EXPECT_EQ(p.argc, static_cast<int>(c.args.size()));  // left as on entry
        EXPECT_EQ(p.index, 0);
    }
}

// Illegal option text longer than the message buffer is cut, not overrun.
TEST(Options11, LongIllegalOptionIsCut) {
    const std::string option = "-" + std::string(1000, 'q');
    const Parse11 p = Parse({option});
    // The message prefix takes 16 characters, so 495 of the option's 1001 fit into the 511 that
    // are kept. The newline is added after the cut and is not lost with the rest.
    EXPECT_EQ(p.err, ("Illegal option: " + option).substr(0, 511) + "\n");
}

}  // namespace
