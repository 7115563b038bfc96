#pragma once

#include "HttpHeaderBlock.h"
#include "HttpMessage.h"
#include "MainThread.h"

#include <curl/curl.h>

#include <memory>

namespace quillorbit {

class DocumentCookieJar;
class HttpTransferClient;

// One HTTP transfer of the engine: a request, its libcurl easy handle once started, and its requester.
// The pump holds a reference from schedule until it removes the transfer. Main thread only.
class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
public:
    static std::shared_ptr<HttpTransfer> create(HttpRequest, HttpTransferClient*);
    ~HttpTransfer();

    const HttpRequest& request() const { return m_request; }
    bool isDataUrl() const;
    bool isCancelled() const { return m_cancelled; }
    // The requester goes away: nothing is told to it any more.
    void detachClient() { m_client = nullptr; }

    // Used by the pump.
    CURL* start(CURLSH*, DocumentCookieJar*);
    void answerDataUrl();
    void markCancelled() { m_cancelled = true; }
    void didComplete(CURLcode);
    CURL* handle() const { return m_handle.get(); }

private:
    HttpTransfer(HttpRequest, HttpTransferClient*);

    static size_t headerCallback(char*, size_t, size_t, void*);
    static size_t writeCallback(char*, size_t, size_t, void*);
    static int progressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    bool didReceiveHeaderLine(std::string_view);

    struct EasyDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    HttpRequest m_request;
    HttpTransferClient* m_client;
    DocumentCookieJar* m_cookieJar { nullptr };
    std::unique_ptr<CURL, EasyDeleter> m_handle;
    std::unique_ptr<curl_slist, SlistDeleter> m_headerList;
    HttpHeaderBlock m_headerBlock;
    bool m_responseDelivered { false };
    bool m_cancelled { false };
    char m_errorBuffer[CURL_ERROR_SIZE] { };
    MainThread m_mainThread;
};

} // namespace quillorbit
