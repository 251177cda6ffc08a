#pragma once
// Resource numbers, shared by the C++ code and the Windows resource script.
#define IDD_MERONVALSYNC_DIALOG 102
#define IDR_MAINFRAME 128
#define IDB_SPLASH 136
#define IDC_STATUS 1001
#define IDC_PICTURE 1004
