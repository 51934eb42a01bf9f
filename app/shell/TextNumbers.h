#pragma once
// Language-table numbers of texts that several pages show (TextTable::text).
// A page's own texts are numbered in its file.

inline constexpr int NoticeTitle = 6;
inline constexpr int UserText = 12;
inline constexpr int PasswordText = 13;
inline constexpr int MediaPortText = 33;
inline constexpr int MaskText = 37;
inline constexpr int GatewayText = 38;
inline constexpr int WebPortText = 42;
inline constexpr int UserGroupText = 46;
inline constexpr int UnusableFileText = 50;
inline constexpr int NothingCheckedText = 51;
inline constexpr int ModifyText = 59;
inline constexpr int RebootText = 61;
inline constexpr int DefaultText = 63;
inline constexpr int SetText = 64;
inline constexpr int ConfirmText = 74;
inline constexpr int QueryText = 139;
inline constexpr int NoCredentialsText = 222;
inline constexpr int WebInterfaceOnlyText = 261;
inline constexpr int NoActivationKeyText = 284;
inline constexpr int BadGatewayText = 327;
inline constexpr int BadMaskText = 329;
