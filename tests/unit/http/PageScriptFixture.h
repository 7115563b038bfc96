#pragma once

#include <jsc/jsc.h>

#include <chrono>
#include <set>
#include <string>

// A bare JavaScriptCore context standing in for a built-in page: the global object as window, a
// document and location as small as jQuery 1.9.1 needs to load, and setTimeout on the default main
// context. Nothing of a web view.
class PageScriptFixture {
public:
    explicit PageScriptFixture(const std::string& pageUrl);
    ~PageScriptFixture();

    JSCContext* context() const { return m_context; }
    // Runs the script; an uncaught exception fails the test and gives "exception: ...".
    std::string evaluate(const std::string& script);
    // Iterates the default main context until the expression is true.
    bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool loadJQuery();

private:
    JSCContext* m_context;
    std::set<guint> m_timers;
};
