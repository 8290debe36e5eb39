#pragma once

// Server-sent events: a sink that a route's producer writes events to.

#include <functional>
#include <string>
#include <string_view>

namespace kyd::http {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Writes one event; false when the client is gone or the server stops.
    virtual bool send(std::string_view event, std::string_view data, std::string_view id = {}) = 0;
    // A comment line (": text"), used as a keep-alive.
    virtual bool comment(std::string_view text) = 0;
    // False once the client has gone away or the server is shutting down.
    virtual bool open() const = 0;
};

// Called repeatedly; returns false to end the stream. May block while it
// waits for the next event, but should check open() at least every second
// or so, so that shutdown is not held up.
using EventProducer = std::function<bool(EventSink&)>;

// The wire form of one event: "event: x\nid: y\ndata: line\n...\n\n".
// Every line of `data` becomes its own data line.
std::string formatEvent(std::string_view event, std::string_view data, std::string_view id = {});

}  // namespace kyd::http
