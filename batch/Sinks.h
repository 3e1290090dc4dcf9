#pragma once

// Sinks that stand between the colour keep and an encoder and decide what becomes of the
// encoder's errors.

#include "engine/formats/RowSink.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tintavo::cli {

// A failure that belongs to one file; the text already starts with that file's name.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands every call on to another sink; what the other raises goes to Failed, and no call is
// handed on while Stopped.
class GuardedSink : public RowSink {
public:
    explicit GuardedSink(RowSink& sink) : sink_(sink) {}

    void Start(std::int32_t width, std::int32_t height) final;
    void WriteRows(const TColor32* rows, std::int32_t count) final;
    void Finish() final;

protected:
    virtual bool Stopped() const = 0;
    virtual void Failed(const std::exception& error) = 0;

private:
    template <typename Call> void Guard(const Call& call);

    RowSink& sink_;
};

// Gives a sink's errors the name of the file it writes: they come out as FileError, its text
// "name: reason".
class NamedSink final : public GuardedSink {
public:
    NamedSink(RowSink& sink, std::string name) : GuardedSink(sink), name_(std::move(name)) {}

private:
    bool Stopped() const override { return false; }
    [[noreturn]] void Failed(const std::exception& error) override;

    std::string name_;
};

// The mask's sink: a failure there does not stop the result, which is written first, as it
// always was; it is reported once the result is in place. After the first failure nothing
// more is handed on.
class DeferringSink final : public GuardedSink {
public:
    explicit DeferringSink(RowSink& sink) : GuardedSink(sink) {}

    const std::optional<std::string>& Failure() const { return failure_; }

private:
    bool Stopped() const override { return failure_.has_value(); }
    void Failed(const std::exception& error) override { failure_ = error.what(); }

    std::optional<std::string> failure_;
};

} // namespace tintavo::cli
