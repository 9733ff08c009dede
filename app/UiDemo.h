#pragma once
// A small screen showing every widget: a title, a status label, a button, a slider with its value,
// a switch, a name field and a list of 30 rows. The desktop app shows it until the game's screens
// exist; the UI's visual checks draw it.
namespace vq {

class Canvas;

// Builds the demo canvas (objects "UiDemo", "PlayButton", "VolumeSlider", "MusicToggle",
// "NameInput", "List", "Status", ...).
Canvas* BuildUiDemo();

}  // namespace vq
