#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillorbit {

// One value the program gives a built-in page: the page carries the attribute empty (name=""), and the
// program fills it in before the page is loaded, or takes it out where it has no value to give.
struct PageAttribute {
    std::string_view name;
    std::optional<std::string> value;
};

// The page with the first empty place of each attribute filled with its value, escaped so that no value
// can end the attribute or the element, or taken out (with the space before it) where the value is
// absent. An attribute the page does not carry is passed over.
std::string fillPageAttributes(std::string page, const std::vector<PageAttribute>&);

} // namespace quillorbit
