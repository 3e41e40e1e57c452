#pragma once

#include <exception>
#include <string>

class QString;

// A self-chosen user name with a character the service does not accept. The message is Danish 8-bit text
// (each character its Latin-1 byte), meant for the user.
class invalidUserName : public std::exception {
public:
    explicit invalidUserName(const std::string& message) : _message(message) {}
    const char* what() const noexcept override { return _message.c_str(); }

private:
    std::string _message;
};

// Checks a self-chosen user name character by character; raises invalidUserName for the first character
// that is not allowed.
void validateUserName(const QString& userId);
