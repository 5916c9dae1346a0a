/*
 * Defines the message that passes from a sender through the controller to commands and views: a
 * fixed name used for routing, plus a body and an optional type that receivers may replace.
 * Receivers take it by non-const reference, so a change made by one is seen by those called after
 * it.
 */
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

namespace Corvane {

// What a facade message carries.
class IMessage {
  public:
    virtual ~IMessage() = default;
    virtual const std::string& Name() const = 0;
    virtual const std::any& Body() const = 0;
    virtual void SetBody(std::any body) = 0;
    // An unset type differs from an empty one: ToString prints "null" for the first and nothing
    // for the second.
    virtual const std::optional<std::string>& Type() const = 0;
    virtual void SetType(std::optional<std::string> type) = 0;
    virtual std::string ToString() const = 0;
};

class Message : public IMessage {
  public:
    explicit Message(std::string name) : m_name(std::move(name)) {}
    Message(std::string name, std::any body) : m_name(std::move(name)), m_body(std::move(body)) {}
    Message(std::string name, std::any body, std::optional<std::string> type)
        : m_name(std::move(name)), m_type(std::move(type)), m_body(std::move(body)) {}

    const std::string& Name() const override { return m_name; }
    // Returns the stored body itself, so pointers obtained from it with any_cast become invalid
    // after SetBody.
    const std::any& Body() const override { return m_body; }
    void SetBody(std::any body) override { m_body = std::move(body); }
    const std::optional<std::string>& Type() const override { return m_type; }
    void SetType(std::optional<std::string> type) override { m_type = std::move(type); }
    // "Notification Name: <name>\nBody:<body or null>\nType:<type or null>"
    std::string ToString() const override;

  private:
    std::string m_name;
    std::optional<std::string> m_type;
    std::any m_body;
};

// The text of a message body: strings and numbers as themselves, "null" for none.
std::string BodyText(const std::any& body);

}  // namespace Corvane
