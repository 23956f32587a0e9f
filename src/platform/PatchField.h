// A field of a partial update that either leaves the stored value alone, clears it, or sets it.
#pragma once

#include <optional>
#include <utility>

namespace tandro {

template <typename T>
class PatchField
{
public:
    PatchField() = default; // leave as is

    static PatchField clear()
    {
        PatchField field;
        field.m_present = true;
        return field;
    }
    static PatchField set(T value)
    {
        PatchField field;
        field.m_present = true;
        field.m_value = std::move(value);
        return field;
    }
    // Set when `value` holds something, clear otherwise.
    static PatchField from(std::optional<T> value)
    {
        PatchField field;
        field.m_present = true;
        field.m_value = std::move(value);
        return field;
    }

    bool isPresent() const { return m_present; }              // the key is written
    bool isClear() const { return m_present && !m_value; }    // written as null
    const std::optional<T> &value() const { return m_value; } // the value when set

    bool operator==(const PatchField &) const = default;

private:
    bool m_present = false;
    std::optional<T> m_value;
};

} // namespace tandro
