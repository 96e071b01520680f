// Waiting for something a test cannot be told of directly.
#pragma once
#include <unistd.h>

#include <chrono>
#include <functional>

// Asks done() every few milliseconds until it holds or seconds have
// passed; whether it held. The time only bounds a hang: make it ample,
// and let the test's verdict come from what done() saw.
inline bool eventually(double seconds, const std::function<bool()> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        usleep(5000);
    }
    return done();
}
