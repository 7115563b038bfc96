#include "BundledScript.h"

#include <gtest/gtest.h>
#include <string>

using namespace quillorbit;

TEST(BundledScript, ExceptionsAreReportedUnderTheScriptsNameAndCleared)
{
    JSCContext* context = jsc_context_new();
    struct {
        const char* script;
        const char* value;
        std::string line;
    } cases[] = {
        { "6 * 7", "42", "" },
        { "\n\nnull.x", nullptr, "quillorbit: the bundled script /scripts/a.js threw: TypeError: null is not an object (evaluating 'null.x') at line 3\n" },
        { "throw new Error('two\\nlines')", nullptr, "quillorbit: the bundled script /scripts/a.js threw: Error: two lines at line 1\n" },
        { "syntax error here", nullptr, "quillorbit: the bundled script /scripts/a.js threw: SyntaxError: Unexpected identifier 'error' at line 1\n" },
    };
    // Capture starts and ends around each call alone, so a case expecting "" shows that a
    // successful script prints nothing.
    for (auto& test : cases) {
        testing::internal::CaptureStderr();
        JSCValue* result = evaluateBundledScript(context, test.script, "/scripts/a.js");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.line) << test.script;
        EXPECT_FALSE(jsc_context_get_exception(context)) << test.script;
        if (test.value) {
            ASSERT_TRUE(result) << test.script;
            char* text = jsc_value_to_string(result);
            EXPECT_STREQ(text, test.value);
            g_free(text);
        } else
            EXPECT_FALSE(result) << test.script;
        g_clear_object(&result);
    }
    g_object_unref(context);
}
