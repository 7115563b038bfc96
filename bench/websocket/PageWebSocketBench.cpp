// Latency from the server's send to the page's onmessage, and messages per second, for 100-byte text
// messages over the page WebSocket on loopback. Prints the figures; not a test.

#include "LoopbackProcess.h"

#include "PageWebSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gio/gio.h>
#include <jsc/jsc.h>
#include <string>
#include <vector>

using namespace quillorbit;

namespace {

double monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The page subtracts the number carried in each message from this value, so both must count
    // nanoseconds on the same clock.
    return static_cast<double>(now.tv_sec) * 1e9 + now.tv_nsec;
}

// Evaluates the script and returns its result as text, or "" when no string comes back, releasing
// both the value and the string.
std::string evaluate(JSCContext* context, const std::string& script)
{
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    char* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return result;
}

// Context switches so far of the threads of this process (only those with the given name, when one is
// given): each is a wake-up or a preemption.
long long contextSwitches(const char* threadName = nullptr)
{
    long long total = 0;
    GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
    // Without /proc/self/task the loop reads nothing and the total stays 0.
    while (const char* task = tasks ? g_dir_read_name(tasks) : nullptr) {
        std::string folder = std::string("/proc/self/task/") + task;
        char* text = nullptr;
        // With a name given, a thread counts only when its comm file, stripped of its trailing
        // newline, equals that name.
        if (threadName) {
            if (!g_file_get_contents((folder + "/comm").c_str(), &text, nullptr, nullptr))
                continue;
            bool named = g_strcmp0(g_strstrip(text), threadName) == 0;
            g_free(text);
            if (!named)
                continue;
        }
        if (!g_file_get_contents((folder + "/status").c_str(), &text, nullptr, nullptr))
            continue;
        // Each thread's status holds voluntary switches (waits) and nonvoluntary ones
        // (preemptions); both are added.
        for (const char* key : { "voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:" }) {
            if (const char* found = std::strstr(text, key))
                total += std::atoll(found + std::strlen(key));
        }
        g_free(text);
    }
    if (tasks)
        g_dir_close(tasks);
    return total;
}

// Blocks on the default main context between checks, so the condition is re-evaluated only after
// something has been dispatched.
void runUntil(JSCContext* context, const std::string& condition)
{
    while (evaluate(context, condition) != "true")
        g_main_context_iteration(nullptr, TRUE);
}

} // namespace

int main()
{
    // Runs the server script as a separate process and learns its port from it.
    LoopbackProcess server("bench/websocket/bench_server.py");
    std::string port = std::to_string(server.port());

    JSCContext* context = jsc_context_new();
    installPageWebSocket(context, nullptr);
    // Gives scripts now(), a function of no arguments that returns a double; the unary + turns the
    // capture-less lambda into the plain function pointer that G_CALLBACK needs.
    JSCValue* now = jsc_value_new_function(context, "now", G_CALLBACK(+[](gpointer) { return monotonicNanoseconds(); }), nullptr, nullptr,
        G_TYPE_DOUBLE, 0);
    jsc_context_set_value(context, "now", now);
    g_object_unref(now);

    // An open connection on which nothing comes: what it costs in wake-ups.
    evaluate(context, "var idleOpen = false; var idle = new WebSocket('ws://127.0.0.1:" + port + "/latency/0'); idle.onopen = function () { idleOpen = true; };");
    // Counting starts only once the idle socket is open, so the connection handshake stays out of
    // the idle figure.
    runUntil(context, "idleOpen");
    const int idleSeconds = 3;
    long long switchesBefore = contextSwitches();
    // Counted separately for the threads named TcpSocketStream, to show how much of the total the
    // transport's worker causes.
    long long workerSwitchesBefore = contextSwitches("TcpSocketStream");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The loop keeps the default context dispatching for 3 seconds while nothing arrives.
    g_timeout_add_seconds(idleSeconds, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    std::printf("idle open connection: %.1f context switches/s over all threads of the process, %.1f/s in the transport's worker\n",
        static_cast<double>(contextSwitches() - switchesBefore) / idleSeconds,
        static_cast<double>(contextSwitches("TcpSocketStream") - workerSwitchesBefore) / idleSeconds);
    evaluate(context, "idle.close()");

    const int latencyCount = 3000;
    // Each message starts with one character, followed by the server's send time in nanoseconds up
    // to the first space. For example, sent at 1,000,000 and arriving at 3,500,000 gives
    // (2,500,000) / 1e6 = 2.5 ms.
    evaluate(context, "var latencies = []; var ws = new WebSocket('ws://127.0.0.1:" + port + "/latency/" + std::to_string(latencyCount) + "');"
        "ws.onmessage = function (event) { var arrived = now(); latencies.push((arrived - Number(event.data.slice(1, event.data.indexOf(' ')))) / 1e6); };");
    runUntil(context, "latencies.length >= " + std::to_string(latencyCount));
    std::vector<double> latencies;
    JSCValue* array = jsc_context_evaluate(context, "latencies", -1);
    // Copied out by index; the loop above guarantees at least latencyCount entries.
    for (int i = 0; i < latencyCount; ++i) {
        JSCValue* entry = jsc_value_object_get_property_at_index(array, i);
        latencies.push_back(jsc_value_to_double(entry));
        g_object_unref(entry);
    }
    g_object_unref(array);
    std::sort(latencies.begin(), latencies.end());
    std::printf("latency, server send to onmessage, %d messages of 100 bytes: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        latencyCount, latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.back());
    evaluate(context, "ws.close()");

    const int burstCount = 50000;
    // The span runs from the first message's send time at the server to the arrival of the last,
    // so it includes one send-to-arrival delay.
    evaluate(context, "var count = 0, started = 0, last = 0; var burst = new WebSocket('ws://127.0.0.1:" + port + "/burst/" + std::to_string(burstCount) + "');"
        "burst.onmessage = function (event) { if (!count) started = Number(event.data.slice(1, event.data.indexOf(' '))); count++; last = now(); };");
    runUntil(context, "count >= " + std::to_string(burstCount));
    // The difference is in nanoseconds; /1e9 gives seconds, read back from the script's text with
    // stod.
    double seconds = std::stod(evaluate(context, "(last - started) / 1e9"));
    std::printf("throughput, %d messages of 100 bytes sent back to back: %.0f messages/s (%.3f s)\n", burstCount, burstCount / seconds, seconds);
    evaluate(context, "burst.close()");

    // Every message answered at once, as the feed page acknowledges each comment: how long until the server
    // has all the answers.
    const int ackCount = 10000;
    // A message starting with "A" is the server's summary: the time of the first answer before the
    // space and the time of the last after it. Each other message is counted and answered with an
    // ack object.
    evaluate(context, "var answered = 0, ackStarted = 0, ackFirst = 0, ackDone = 0; var acked = new WebSocket('ws://127.0.0.1:" + port + "/ack/" + std::to_string(ackCount) + "');"
        "acked.onmessage = function (event) { var text = event.data;"
        " if (text[0] === 'A') { ackFirst = Number(text.slice(1, text.indexOf(' '))); ackDone = Number(text.slice(text.indexOf(' ') + 1)); return; }"
        " if (!answered) ackStarted = Number(text.slice(1, text.indexOf(' ')));"
        " answered++; acked.send(JSON.stringify({ type: 'ack', uuid: answered + '-0000-0000-0000-000000000000' })); };");
    // Ends when the server's summary arrives, which comes only after it has the answers.
    runUntil(context, "ackDone > 0");
    double ackSeconds = std::stod(evaluate(context, "(ackDone - ackStarted) / 1e9"));
    // The difference divided by 1e6 gives milliseconds from the first message's send to the first
    // answer's arrival at the server.
    double firstAckMilliseconds = std::stod(evaluate(context, "(ackFirst - ackStarted) / 1e6"));
    std::printf("acknowledged burst, %d messages of 100 bytes each answered by the page: first answer at the server after %.1f ms, "
        "all after %.3f s (%.0f messages/s)\n", ackCount, firstAckMilliseconds, ackSeconds, ackCount / ackSeconds);
    evaluate(context, "acked.close()");
    // Fifty non-blocking passes over the default context let whatever the close calls left pending
    // be dispatched before the context is released.
    for (int i = 0; i < 50; ++i)
        g_main_context_iteration(nullptr, FALSE);

    g_object_unref(context);
    return 0;
}
