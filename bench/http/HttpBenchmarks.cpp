// The cookie jar's look-ups and imports, and a built-in page's XMLHttpRequest round trip through the
// transfer pump to a loopback server (median and 99th percentile as counters).
#include "CurlCookieStore.h"
#include "DocumentCookieJar.h"
#include "HttpTransferPump.h"
#include "LoopbackAnswerer.h"
#include "PageXmlHttpRequest.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillorbit;

namespace {

// Entry i sits on host (i % 50), so a jar of 1000 spreads 20 entries over each of 50 hosts.
CookieJarEntry makeEntry(int i)
{
    CookieJarEntry entry;
    entry.clear();
    entry.name = utf8ToUtf16("cookie" + std::to_string(i));
    entry.value = utf8ToUtf16("value" + std::to_string(i));
    entry.setDomain(utf8ToUtf16("host" + std::to_string(i % 50) + ".example.com"));
    // When i % 3 is nonzero the path is "/"; every third entry gets "/app/N" with N = i % 7. For
    // example, i = 357 gives host7 and "/app/0".
    entry.path = utf8ToUtf16(i % 3 ? "/" : "/app/" + std::to_string(i % 7));
    return entry;
}

void fillJar(DocumentCookieJar& jar, int count)
{
    for (int i = 0; i < count; ++i)
        jar.addOrReplace(makeEntry(i));
}

void cookieStringForUrlOfAThousand(benchmark::State& state)
{
    DocumentCookieJar jar;
    fillJar(jar, 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(jar.cookieStringForURL("http://www.host7.example.com/app/0/index.html"));
}
BENCHMARK(cookieStringForUrlOfAThousand);

void importOfAHundredIntoAThousand(benchmark::State& state)
{
    CURL* curl = curl_easy_init();
    for (int i = 0; i < 100; ++i) {
        // Netscape cookie-file lines (domain, subdomain flag, path, secure, expiry, name, value)
        // that CURLOPT_COOKIELIST adds to the handle: 100 cookies over store0 to store9.
        std::string line = "store" + std::to_string(i % 10) + ".example.com\tFALSE\t/\tFALSE\t0\tstore" + std::to_string(i) + "\tv" + std::to_string(i);
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
    }
    DocumentCookieJar jar;
    fillJar(jar, 1000);
    // A first import before timing, so each timed import brings in the same hundred cookies again
    // into a jar that already took them once.
    jar.importFromTransfer(curl);
    for (auto _ : state)
        jar.importFromTransfer(curl);
    // Size of the jar after all the imports: the 1000 filled entries plus whatever the imports
    // left.
    state.counters["jarEntries"] = jar.entries().size();
    curl_easy_cleanup(curl);
}
BENCHMARK(importOfAHundredIntoAThousand);

void pageXmlHttpRequestRoundTrip(benchmark::State& state)
{
    LoopbackAnswerer server;
    JSCContext* context = jsc_context_new();
    PageXmlHttpRequestOptions options;
    options.baseUrl = "file:///builtin/login.html";
    installPageXmlHttpRequest(context, options);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/ping";
    // done becomes true only once the request completes with the body "ok", so an error answer
    // keeps the loop below waiting.
    std::string script = "var done = false; var x = new XMLHttpRequest(); x.open('GET', '" + url
        + "'); x.onreadystatechange = function () { if (x.readyState === 4) done = x.responseText === 'ok'; }; x.send();";
    std::vector<double> milliseconds;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        g_autoptr(JSCValue) ignored = jsc_context_evaluate(context, script.c_str(), -1);
        // Polls done between blocking iterations of the default main context, so whatever is
        // pending there is dispatched between checks.
        while (true) {
            g_autoptr(JSCValue) done = jsc_context_evaluate(context, "done", -1);
            if (jsc_value_to_boolean(done))
                break;
            g_main_context_iteration(nullptr, TRUE);
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Reported as the iteration's time because the benchmark uses manual time, not the loop's
        // own clock.
        state.SetIterationTime(elapsed.count());
        milliseconds.push_back(elapsed.count() * 1000);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    if (!milliseconds.empty()) {
        state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
        // With 300 samples the median is index 150 and the 99th percentile index min(299, 297) =
        // 297.
        state.counters["p99_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 99 / 100)];
    }
    g_object_unref(context);
}
// Fixed at 300 iterations, which matches the 300 timed requests of the WebKit page in the other
// benchmark.
BENCHMARK(pageXmlHttpRequestRoundTrip)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
