#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include <QString>

class root_exception;

// Told about every foundation exception as it is created (when the thrower asks for it).
class ExceptionListener {
public:
    virtual ~ExceptionListener() = default;
    virtual void onException(root_exception& exception) = 0;
};

// Root of the foundation family (codecs and DER reader). Keeps its own text; copies never notify.
class root_exception : public std::exception {
public:
    std::string message;

    root_exception(const std::string& message, bool notify);
    ~root_exception() override = default;
    const char* what() const noexcept override { return message.c_str(); }

    // The process-wide listener list. Not locked: change it only while no exception can be created.
    static void addListener(ExceptionListener* listener);
    static void removeListener(ExceptionListener* listener);
};

class bad_parameter : public root_exception {
public:
    explicit bad_parameter(const std::string& message) : root_exception(message, true) {}
};

namespace base64 {
class bad_format : public root_exception {
public:
    bad_format() : root_exception("Malformatted base64 encoding. Decoding failed.", true) {}
};
} // namespace base64

namespace asn1 {
class parse_error : public root_exception {
public:
    explicit parse_error(const std::string& message) : root_exception(message, true) {}
};
} // namespace asn1

// A failure with a Danish text for the user beside the English technical text of what().
class LocalizedException : public virtual std::runtime_error {
public:
    QString userText;

    LocalizedException(const QString& userText, const std::string& technical)
        : std::runtime_error(technical), userText(userText) {}
    ~LocalizedException() override = default;
};

// The server refuses this version; url is where a newer one can be had.
class SoftwareTooOldException : public LocalizedException {
public:
    QString url;

    SoftwareTooOldException(const QString& userText, const std::string& technical, const QString& url)
        : std::runtime_error(technical), LocalizedException(userText, technical), url(url) {}
};

// Same members as LocalizedException, deliberately not one: handlers of LocalizedException let it pass.
class WrongOtpException : public virtual std::runtime_error {
public:
    QString userText;

    WrongOtpException(const QString& userText, const std::string& technical)
        : std::runtime_error(technical), userText(userText) {}
    ~WrongOtpException() override = default;
};

class ProtocolException : public virtual std::runtime_error {
public:
    explicit ProtocolException(const std::string& technical) : std::runtime_error(technical) {}
    ~ProtocolException() override = default;
};

// The user cancelled; the operation ends without a message.
class CancelException : public virtual std::runtime_error {
public:
    CancelException() : std::runtime_error("Cancelled by user") {}
    ~CancelException() override = default;
};

// A failure of the crypto library; code is its return code.
class MapException : public std::runtime_error {
public:
    int32_t code;

    MapException(const std::string& technical, int32_t code) : std::runtime_error(technical), code(code) {}
    ~MapException() override = default;
};
