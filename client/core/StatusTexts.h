#pragma once
// Texts of the status bar's second panel that more than one part shows.
namespace lomerin {

// Starts the panel's text while the price list was never loaded or its
// last update failed; the panel draws such a text in red.
inline constexpr const char* kPriceNotUpdated = "Ваш прайс не обновлялся!!!!";

}  // namespace lomerin
