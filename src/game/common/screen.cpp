/*
 * Maps each screen value to fixed text; a value outside the four enumerators comes out as "Menu".
 */
#include "game/common/screen.hpp"

namespace dunevar::game {

std::string_view screen_name(Screen screen) {
    switch (screen) {
        case Screen::Menu: return "Menu";
        case Screen::Race: return "Race";
        case Screen::Loading: return "Loading";
        case Screen::Restart: return "Restart";
    }
    return "Menu";
}

}  // namespace dunevar::game
