// The scheduler: /etc/crontab, the table every time-based action of the router runs from, and the
// firewall's schedule condition; a start also applies the Wi-Fi schedules at once.
#pragma once

// Writes /etc/crontab whole: the fixed table of the system image and the lines of the settings.
// -1 when it cannot be written (the last table stays).
int create_crontab();
// The table, the firewall's condition now and both radios' schedules now. Always 0.
int start_schedule();
