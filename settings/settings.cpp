#include "settings/settings.h"

Settings settings{};

// Still to come: the options file. Until then every run starts from the defaults.
void loadSettings(Settings& record) {
    record.hotkeyKeyData = 0xC00E0001u;
    record.hotkeyVirtualKey = VkBack;
    record.placement = WindowPlacement{sizeof(WindowPlacement), 0, SwShowNormal, {65535, 65535}, {65535, 65535},
                                       {3, 3, 41, 60}};
    record.reminderMode = static_cast<std::int8_t>(ReminderMode::Visual);
}

void saveSettings(const Settings&) {}
