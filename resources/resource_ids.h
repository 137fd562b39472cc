/* Resource and control ids, shared by beamlatch.rc and the code. */
#ifndef BEAMLATCH_RESOURCE_IDS_H
#define BEAMLATCH_RESOURCE_IDS_H

/* Dialog templates. */
#define IDD_MAIN_WINDOW 101
#define IDD_CONFIG_DIALOG 111

/* Icons. */
#define IDI_APP 102
#define IDI_LIGHTS_OFF 103
#define IDI_LIGHTS_ON 104
#define IDI_WAITING 108
#define IDI_FOUND 109

/* Wave sounds, resource type "WAVE". */
#define IDW_LIGHTS_ON 105
#define IDW_LIGHTS_OFF 107
#define IDW_REMINDER 110

/* Status window indicators. */
#define IDC_INDICATOR_LIGHTS_ON 1000
#define IDC_INDICATOR_LIGHTS_OFF 1001
#define IDC_INDICATOR_WAITING 1002
#define IDC_INDICATOR_FOUND 1003
/* Each indicator's width and height in dialog units, all four at 0,0. */
#define INDICATOR_SIZE_DLU 20

/* Configuration dialog controls. */
#define IDC_CONFIG_AUDIBLE 1002
#define IDC_CONFIG_VISUAL 1003
#define IDC_CONFIG_SET_HOTKEY 1004
#define IDC_CONFIG_NONE 1005
#define IDC_CONFIG_HOTKEY_NAME 1006
#define IDC_CONFIG_HOTKEY_LABEL 1007
#define IDC_CONFIG_REMINDER_LABEL 1008

#endif
