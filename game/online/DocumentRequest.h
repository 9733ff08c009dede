#pragma once
// One request of the game to its document service (the online services' configured or embedded
// one): it waits, frame by frame, until the install's sign-in has settled, then sends METHOD to the
// document PATH of the project with the session's bearer token, a 30 s time-out and a cap on the
// answer, and calls `done` on the main thread with the outcome. Used by the leaderboard and by the
// analytics events kept as documents.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/core/Routine.h"

struct DocumentAnswer {
    bool success = false;
    long status = 0;
    std::string error;
    std::string text;
};

struct DocumentRequest {
    std::string projectId;
    std::string method;  // a PATCH carries `body` as JSON
    std::string path;    // below ".../documents/", percent-encoded part by part
    std::string query;   // appended as given ("?pageSize=...")
    std::string body;
    std::size_t maxAnswerBytes = 256u << 10;

    static vq::Routine Send(DocumentRequest request, std::function<void(DocumentAnswer&)> done);
};
