/*
 * Runs one request through a libcurl easy handle, or answers a data: URL by decoding it in place,
 * and relays the answer to its client. start sets up the handle; libcurl then calls the header,
 * write and progress callbacks, and didComplete receives libcurl's result. Each relay holds a
 * shared_from_this reference and checks the client and cancellation again afterwards. A cancelled
 * transfer stops libcurl by refusing the next callback.
 */
#include "HttpTransfer.h"

#include "DataUrl.h"
#include "DocumentCookieJar.h"
#include "HttpTransferClient.h"

namespace quillorbit {

std::shared_ptr<HttpTransfer> HttpTransfer::create(HttpRequest request, HttpTransferClient* client)
{
    // The constructor is private, so create makes the shared_ptr itself; shared_from_this in the
    // callbacks needs the transfer to be owned this way.
    return std::shared_ptr<HttpTransfer>(new HttpTransfer(std::move(request), client));
}

HttpTransfer::HttpTransfer(HttpRequest request, HttpTransferClient* client)
    : m_request(std::move(request))
    , m_client(client)
{
}

HttpTransfer::~HttpTransfer() = default;

bool HttpTransfer::isDataUrl() const
{
    return quillorbit::isDataUrl(m_request.url);
}

CURL* HttpTransfer::start(CURLSH* share, DocumentCookieJar* cookieJar)
{
    assertMainThread(m_mainThread);
    m_cookieJar = cookieJar;
    m_handle.reset(curl_easy_init());
    CURL* curl = m_handle.get();
    if (!curl)
        return nullptr;
    // Whoever holds the easy handle can get the transfer back through CURLINFO_PRIVATE.
    curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, m_request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    // The cookie engine on, with the share's store; no file is read or written.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // Redirect header blocks are skipped in didReceiveHeaderLine. After ten redirects libcurl ends
    // with an error, which didComplete reports as a network failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // An empty string makes libcurl offer every encoding it supports and decode the body before
    // writeCallback sees it.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    if (m_request.timeoutMilliseconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_request.timeoutMilliseconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Ends a cancelled transfer at its next pass even when its server sends nothing.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    const std::string& method = m_request.method;
    // POST and PUT always send a body, even an empty one of size 0; other methods send one only
    // when it is non-empty, and HEAD never does.
    bool hasBody = !m_request.body.empty() || equalsIgnoringAsciiCase(method, "POST") || equalsIgnoringAsciiCase(method, "PUT");
    if (equalsIgnoringAsciiCase(method, "HEAD"))
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (hasBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
        // libcurl keeps this pointer without copying the data, so m_request.body must stay
        // unchanged until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_request.body.data());
        // For example, "PUT" keeps the body setup and only the method word changes, while "DELETE"
        // with no body goes out as a custom method with no body.
        if (!equalsIgnoringAsciiCase(method, "POST"))
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (!equalsIgnoringAsciiCase(method, "GET"))
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());

    curl_slist* list = nullptr;
    for (auto& [name, value] : m_request.headerFields) {
        // "Name;" is libcurl's form of a field with an empty value; "Name:" would remove the field.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // "Expect:" removes libcurl's own Expect: 100-continue, unless the request sets that field
    // itself.
    if (headerFieldValue(m_request.headerFields, "expect").empty())
        list = curl_slist_append(list, "Expect:");
    // The list is kept as a member because libcurl uses it without copying.
    m_headerList.reset(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    return curl;
}

void HttpTransfer::answerDataUrl()
{
    assertMainThread(m_mainThread);
    auto protect = shared_from_this();
    auto content = decodeDataUrl(m_request.url);
    // A detached or cancelled transfer reports nothing, not even a decoding failure.
    if (!m_client || m_cancelled)
        return;
    if (!content) {
        m_client->didFail(*this, { HttpErrorKind::BadUrl, "malformed data: URL" });
        return;
    }
    HttpResponse response;
    response.url = m_request.url;
    response.status = 200;
    response.statusText = "OK";
    std::string contentType = content->mimeType + (content->charset.empty() ? "" : ";charset=" + content->charset);
    response.headerFields.emplace_back("Content-Type", contentType);
    m_client->didReceiveResponse(*this, response);
    if (m_client && !m_cancelled && !content->body.empty())
        m_client->didReceiveData(*this, content->body);
    if (m_client && !m_cancelled)
        m_client->didFinish(*this);
}

size_t HttpTransfer::headerCallback(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<HttpTransfer*>(userData);
    size_t length = size * count;
    // Any return other than length makes libcurl abort the transfer.
    return transfer->didReceiveHeaderLine({ data, length }) ? length : 0;
}

bool HttpTransfer::didReceiveHeaderLine(std::string_view line)
{
    // A cancelled transfer refuses its header lines, which also ends it in libcurl.
    if (m_cancelled)
        return false;
    if (m_responseDelivered)
        return true; // trailers after the body
    if (m_headerBlock.addLine(line) == HttpHeaderBlock::LineResult::MoreLines)
        return true;

    // Interim answers such as 100 Continue, and redirects that libcurl follows, are dropped, and
    // the next block is awaited.
    if (m_headerBlock.isInformational() || m_headerBlock.isRedirect()) {
        m_headerBlock.reset();
        return true;
    }
    HttpResponse response = m_headerBlock.response();
    m_headerBlock.reset();
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(m_handle.get(), CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    // After redirects the effective URL is the last one; the request URL is only a fallback.
    response.url = effectiveUrl ? effectiveUrl : m_request.url;
    m_responseDelivered = true;

    auto protect = shared_from_this();
    if (m_client)
        m_client->didReceiveResponse(*this, response);
    if (m_cookieJar)
        m_cookieJar->importFromTransfer(m_handle.get());
    // If the client cancelled inside didReceiveResponse, returning false makes libcurl abort at
    // once.
    return !m_cancelled;
}

int HttpTransfer::progressCallback(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Any non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<HttpTransfer*>(userData)->m_cancelled ? 1 : 0;
}

size_t HttpTransfer::writeCallback(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<HttpTransfer*>(userData);
    size_t length = size * count;
    if (transfer->m_cancelled)
        return 0;
    auto protect = transfer->shared_from_this();
    if (transfer->m_client)
        transfer->m_client->didReceiveData(*transfer, { data, length });
    return transfer->m_cancelled ? 0 : length;
}

void HttpTransfer::didComplete(CURLcode result)
{
    assertMainThread(m_mainThread);
    if (!m_client || m_cancelled)
        return;
    auto protect = shared_from_this();
    // CURLE_OK without a delivered answer still fails, and its description is "no answer".
    if (result == CURLE_OK && m_responseDelivered) {
        m_client->didFinish(*this);
        return;
    }
    HttpError error;
    // An unsupported scheme is the URL's fault only before any connection (an HTTP/0.9 answer is not).
    char* peer = nullptr;
    curl_easy_getinfo(m_handle.get(), CURLINFO_PRIMARY_IP, &peer);
    bool connected = peer && *peer;
    if (result == CURLE_OPERATION_TIMEDOUT)
        error.kind = HttpErrorKind::TimedOut;
    else if (result == CURLE_URL_MALFORMAT || (result == CURLE_UNSUPPORTED_PROTOCOL && !connected))
        error.kind = HttpErrorKind::BadUrl;
    // Uses libcurl's detailed message when it wrote one, and otherwise its generic text for the
    // code.
    error.description = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(result);
    if (result == CURLE_OK)
        error.description = "no answer";
    m_client->didFail(*this, error);
}

} // namespace quillorbit
