#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdexcept>

#if defined(__SANITIZE_THREAD__)
// GLib and JavaScriptCore are not instrumented: calls they make into the intercepted C library (GSubprocess's
// worker thread, their own allocations) race with nothing that ThreadSanitizer could see ordered.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libjavascriptcoregtk-4.1.so.0\n";
}
#endif

namespace quillorbit::test {

bool runMainLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A short timer keeps the iteration from blocking past the deadline.
        guint timer = g_timeout_add(5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        if (GSource* source = g_main_context_find_source_by_id(nullptr, timer))
            g_source_destroy(source);
    }
    return true;
}

void runMainLoopFor(int milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    runMainLoopUntil([&] { return std::chrono::steady_clock::now() > deadline; }, milliseconds + 1000);
}

TestCertificates::TestCertificates()
{
    char folderTemplate[] = "/tmp/quillorbit-certs-XXXXXX";
    m_folder = g_mkdtemp(folderTemplate);
    m_caFile = m_folder + "/ca.pem";
    m_caKey = m_folder + "/ca.key";
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=QuillorbitTestCA -keyout " + m_caKey + " -out " + m_caFile
        + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

TestCertificates::~TestCertificates()
{
    run("rm -rf " + m_folder);
}

std::pair<std::string, std::string> TestCertificates::serverCertificate(const std::string& label, const std::string& altNames, bool signedByCa)
{
    std::string key = m_folder + "/" + label + ".key";
    std::string certificate = m_folder + "/" + label + ".pem";
    if (signedByCa) {
        std::string request = m_folder + "/" + label + ".csr";
        std::string extensions = m_folder + "/" + label + ".ext";
        run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + label + " -keyout " + key + " -out " + request);
        std::string extensionText = "subjectAltName=" + altNames + "\n";
        if (!g_file_set_contents(extensions.c_str(), extensionText.c_str(), -1, nullptr))
            throw std::runtime_error("cannot write " + extensions);
        run("openssl x509 -req -days 2 -in " + request + " -CA " + m_caFile + " -CAkey " + m_caKey + " -CAcreateserial -out "
            + certificate + " -extfile " + extensions);
    } else {
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + label + " -keyout " + key + " -out " + certificate
            + " -addext subjectAltName=" + altNames);
    }
    return { certificate, key };
}

void TestCertificates::run(const std::string& commandLine)
{
    std::string quiet = commandLine + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()))
        throw std::runtime_error("failed: " + commandLine);
}

} // namespace quillorbit::test
