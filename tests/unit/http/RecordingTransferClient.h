/*
 * Stores each callback's data in public fields for assertions: the last response and a count of
 * responses, the body bytes appended in order, and whether the transfer finished or failed.
 * onResponse and onEnd, when set, let a test react, for instance to stop a loop, and ended() turns
 * true after either didFinish or didFail.
 */
#pragma once

#include "HttpTransfer.h"
#include "HttpTransferClient.h"

#include <functional>
#include <optional>
#include <string>

// Records what one transfer told its requester.
class RecordingTransferClient final : public quillorbit::HttpTransferClient {
public:
    void didReceiveResponse(quillorbit::HttpTransfer&, const quillorbit::HttpResponse& response) override
    {
        ++responses;
        this->response = response;
        if (onResponse)
            onResponse();
    }
    void didReceiveData(quillorbit::HttpTransfer&, std::string_view data) override { body.append(data); }
    void didFinish(quillorbit::HttpTransfer&) override
    {
        finished = true;
        if (onEnd)
            onEnd();
    }
    void didFail(quillorbit::HttpTransfer&, const quillorbit::HttpError& error) override
    {
        this->error = error;
        if (onEnd)
            onEnd();
    }
    bool ended() const { return finished || error; }

    int responses { 0 };
    quillorbit::HttpResponse response;
    std::string body;
    bool finished { false };
    std::optional<quillorbit::HttpError> error;
    std::function<void()> onResponse;
    std::function<void()> onEnd;
};
