#pragma once

#include "HttpTransfer.h"
#include "HttpTransferClient.h"

#include <functional>
#include <optional>
#include <string>

// Records what one transfer told its requester.
class RecordingTransferClient final : public Quillorbit::HttpTransferClient {
public:
    void didReceiveResponse(Quillorbit::HttpTransfer&, const Quillorbit::HttpResponse& response) override
    {
        ++responses;
        this->response = response;
        if (onResponse)
            onResponse();
    }
    void didReceiveData(Quillorbit::HttpTransfer&, std::string_view data) override { body.append(data); }
    void didFinish(Quillorbit::HttpTransfer&) override
    {
        finished = true;
        if (onEnd)
            onEnd();
    }
    void didFail(Quillorbit::HttpTransfer&, const Quillorbit::HttpError& error) override
    {
        this->error = error;
        if (onEnd)
            onEnd();
    }
    bool ended() const { return finished || error; }

    int responses { 0 };
    Quillorbit::HttpResponse response;
    std::string body;
    bool finished { false };
    std::optional<Quillorbit::HttpError> error;
    std::function<void()> onResponse;
    std::function<void()> onEnd;
};
