/*
 * Fills the empty attribute placeholders in a built-in page's HTML. fillPageAttributes looks for
 * each attribute's first name="" in turn and either replaces it with the value or erases it.
 * escapedAttributeValue turns the five HTML-special characters into entities, one character at a
 * time.
 */
#include "PageAttributes.h"

namespace quillorbit {

namespace {

std::string escapedAttributeValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string fillPageAttributes(std::string page, const std::vector<PageAttribute>& attributes)
{
    for (auto& attribute : attributes) {
        std::string empty = std::string(attribute.name) + "=\"\"";
        auto at = page.find(empty);
        if (at == std::string::npos)
            continue;
        if (!attribute.value) {
            // Takes the space before the placeholder as well, so erasing ` a=""` leaves no doubled
            // blank.
            size_t from = at > 0 && page[at - 1] == ' ' ? at - 1 : at;
            page.erase(from, at + empty.size() - from);
            continue;
        }
        page.replace(at, empty.size(), std::string(attribute.name) + "=\"" + escapedAttributeValue(*attribute.value) + "\"");
    }
    return page;
}

} // namespace quillorbit
