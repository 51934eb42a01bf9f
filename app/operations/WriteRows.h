// The rows of the write table (WriteTable.h): every write the program sends
// to a device, one row each, in the order of WriteTable::Write, which is
// made from them. A row's write is named here and nowhere else but at its
// sender call, so its name, its enum value and its row cannot part.
//
//   VL_WRITE(write, operation, page, transport, call, file, path, (messages), settle, read back, taken,
//       failed)
//
// (WriteTable::Row says what each is.) The messages, in parentheses, are
// every parameter message, command, test or PTZ command the row's call may
// carry, and no other: where the call carries one (a VLNet or ONVIF set, a
// remote test, a PTZ command) the row names at least one, and the sender
// refuses any other (WriteSender.h); the other calls carry none: "()".
//
// Included with VL_WRITE defined (by WriteTable.h for the enum, by
// WriteTable.cpp for the rows and their names); it undefines it at its end.
// The names the rows use beyond the enum's (the files, paths and read-backs
// they share) are WriteTable.cpp's.
// clang-format off
VL_WRITE(ModifyByMulticast, D::Modify, P::None, T::Multicast, C::MulticastUpdate, kNetwork, kNoPath, (),
    S::NewAddress, "a multicast search by MAC once no other update runs (UpdateCheck): found at the address, "
        "mask and gateway asked for", DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse)
VL_WRITE(ModifyByVlnet, D::Modify, P::None, T::VLNet, C::VlnetSetNewDevInfo, kNetwork, kNoPath, (),
    S::NewAddress, kByAddress, kOk, kFailed)
VL_WRITE(ModifyByOnvif, D::OnvifModify, P::None, T::Onvif, C::OnvifSetParam, kNetwork, kNoPath,
    (VLONVIF_CMD_NETWORK), S::NewAddress, kByAddress, kOk, kFailed)
VL_WRITE(UpgradeByVlnet, D::Upgrade, P::None, T::VLNet, C::VlnetStartUpgradeEx, kUpgrade, kNoPath, (),
    S::Version, kByVersion, DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeFailed)
VL_WRITE(UpgradeToken, D::Upgrade, P::None, T::Web, C::WebPost, kUpgrade, kTokenPath, (), S::AnswerLost, "",
    DeviceStatus::Uploading, DeviceStatus::UploadInterrupted)
VL_WRITE(UpgradeUpload, D::Upgrade, P::None, T::Web, C::WebUpload, kUpgrade, kUploadPath, (), S::Version,
    kByVersion, DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeFailed)
VL_WRITE(AutoUpgradeByVlnet, D::AutoUpgrade, P::None, T::VLNet, C::VlnetStartUpgrade, kAutoUpgrade, kNoPath,
    (), S::Version, kByVersion, DeviceStatus::FoundAgain, DeviceStatus::UpgradeFailed)
VL_WRITE(AutoUpgradeToken, D::AutoUpgrade, P::None, T::Web, C::WebPost, kAutoUpgrade, kTokenPath, (),
    S::AnswerLost, "", DeviceStatus::AutoUploading, DeviceStatus::UploadInterrupted)
VL_WRITE(AutoUpgradeUpload, D::AutoUpgrade, P::None, T::Web, C::WebUpload, kAutoUpgrade, kUploadPath, (),
    S::Version, kByVersion, DeviceStatus::FoundAgain, DeviceStatus::UpgradeFailed)
VL_WRITE(DeviceInfoRecord, D::SetSdkDevInfo, P::None, T::VLNet, C::VlnetSetParamEx, kMachine, kNoPath,
    (VLNET_PARAM_DEVICE_INFO), S::Query, "VLNetGetDevInfo on a login of its own: the device name and type "
        "written", kOk, kFailed)
VL_WRITE(ProductInfoRecord, D::SetSdkDevInfo, P::None, T::VLNet, C::VlnetSetParamEx, kMachine, kNoPath,
    (VLNET_PARAM_PRODUCT_INFO), S::Query, "VLNetQueryParam 582 on a login of its own: the function code and "
        "type written", kOk, kFailed)
VL_WRITE(SdkDefaults, D::SdkDefault, P::None, T::VLNet, C::VlnetSetParam, kRestore, kNoPath,
    (VLNET_PARAM_RESET), S::AnswerLost, "", kOk, kFailed)
VL_WRITE(PtzDefaults, D::PtzDefault, P::None, T::VLNet, C::VlnetPtzControl, kMachine, kNoPath,
    (VLNET_PTZ_RESTORE), S::AnswerLost, "", kOk, kFailed)
VL_WRITE(ImportByVlnet, D::ImportConfig, P::None, T::VLNet, C::VlnetParamImport, kTransfer, kNoPath, (),
    S::AnswerLost, "", DeviceStatus::Imported, DeviceStatus::ImportFailed)
VL_WRITE(ImportByWeb, D::ImportConfig, P::None, T::Web, C::WebPost, kTransfer,
    "/API/Maintenance/ParamManagement/Set", (), S::AnswerLost, "", DeviceStatus::Imported,
    DeviceStatus::ImportFailed)
VL_WRITE(NtpByVlnet, D::EnableNtp, P::None, T::VLNet, C::VlnetSetParam, kNetwork, kNoPath, (VLNET_PARAM_TIME),
    S::Query, "VLNetQueryParamEx 524 on a login of its own: NTP on", kOk, kFailed)
VL_WRITE(PasswordByVlnet, D::ChangePassword, P::None, T::VLNet, C::VlnetSetParam, kPassword, kNoPath,
    (VLNET_PARAM_USERS), S::Login, kVlnetPassword, kOk, kFailed)
VL_WRITE(PasswordByWeb, D::ChangePassword, P::None, T::Web, C::WebPost, kPassword, kUserSet, (), S::Login,
    kWebPassword, kOk, kFailed)
VL_WRITE(StreamByVlnet, D::SetStream, P::None, T::VLNet, C::VlnetSetParam, kStreamOsd, kNoPath,
    (VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_SUB_STREAM, VLNET_PARAM_MOBILE_STREAM), S::Query,
    "VLNetQueryParam 570, 571 or 572 on a login of its own: the stream's first record", kOk, kFailed)
VL_WRITE(MainStreamByWeb, D::SetStream, P::None, T::Web, C::WebPost, kStreamOsd,
    "/API/StreamConfig/MainStream/Set", (), S::Query,
    "/API/StreamConfig/MainStream/Get on a client of its own: CH1", kOk, kFailed)
VL_WRITE(SubStreamByWeb, D::SetStream, P::None, T::Web, C::WebPost, kStreamOsd,
    "/API/StreamConfig/SubStream/Set", (), S::Query,
    "/API/StreamConfig/SubStream/Get on a client of its own: CH1", kOk, kFailed)
VL_WRITE(MobileStreamByWeb, D::SetStream, P::None, T::Web, C::WebPost, kStreamOsd,
    "/API/StreamConfig/MobileStream/Set", (), S::Query,
    "/API/StreamConfig/MobileStream/Get on a client of its own: CH1", kOk, kFailed)
VL_WRITE(DateTimeByVlnet, D::DateTime, P::None, T::VLNet, C::VlnetSetParam, kDateTime, kNoPath,
    (VLNET_PARAM_TIME), S::Query, "VLNetQueryParamEx 524 on a login of its own: the clock run on from the "
        "time written, the zone", kOk, kFailed)
VL_WRITE(DateTimeByWeb, D::DateTime, P::None, T::Web, C::WebPost, kDateTime, "/API/SystemConfig/DateTime/Set",
    (), S::Query, "/API/SystemConfig/DateTime/Get on a client of its own: the clock run on from the time "
        "written, the zone", kOk, kFailed)
VL_WRITE(OsdByVlnet, D::SetOsd, P::None, T::VLNet, C::VlnetSetParam, kStreamOsd, kNoPath, (VLNET_PARAM_OSD),
    S::Query, "VLNetQueryParam 573 on a login of its own: positions and name of the first record", kOk,
    kFailed)
VL_WRITE(OsdByWeb, D::SetOsd, P::None, T::Web, C::WebPost, kStreamOsd, "/API/ChannelConfig/OSD/Set", (),
    S::Query, "/API/ChannelConfig/OSD/Get on a client of its own: CH1's name and positions", kOk, kFailed)
VL_WRITE(RestoreByVlnet, D::RestoreDefaults, P::None, T::VLNet, C::VlnetSetParam, kRestore, kNoPath,
    (VLNET_PARAM_RESET), S::AnswerLost, "", kOk, kFailed)
VL_WRITE(RestoreItemsByWeb, D::RestoreDefaults, P::None, T::Web, C::WebPost, kRestore, kResetSet, (),
    S::AnswerLost, "", kOk, kFailed)
VL_WRITE(RestoreFactoryTypeByWeb, D::RestoreDefaults, P::None, T::Web, C::WebPost, kRestore, kResetSet, (),
    S::AnswerLost, "", kOk, kFailed)
VL_WRITE(ActivateByMulticast, D::Activate, P::None, T::Multicast, C::MulticastActivate, kActivation, kNoPath,
    (), S::Query, kByActivation, DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse)
VL_WRITE(AutoActivateByMulticast, D::AutoActivate, P::None, T::Multicast, C::MulticastActivate, kActivation,
    kNoPath, (), S::Query, kByActivation, DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse)
VL_WRITE(RebootByVlnet, D::Reboot, P::None, T::VLNet, C::VlnetRemoteTest, kReboot, kNoPath,
    (VLNET_TEST_REBOOT), S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed)
VL_WRITE(RebootByWeb, D::Reboot, P::None, T::Web, C::WebPost, kReboot, kRebootSet, (), S::AnswerLost, "",
    DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed)
VL_WRITE(RecoveryRebootByVlnet, D::RecoveryReboot, P::None, T::VLNet, C::VlnetRemoteTest, kReboot, kNoPath,
    (VLNET_TEST_REBOOT), S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed)
VL_WRITE(RecoveryRebootByWeb, D::RecoveryReboot, P::None, T::Web, C::WebPost, kReboot, kRebootSet, (),
    S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed)
VL_WRITE(NameTypeByVlnet, D::ChangeDevice, P::None, T::VLNet, C::VlnetSetParamEx, kNaming, kNoPath,
    (VLNET_PARAM_DEVICE_INFO), S::Query, "VLNetGetDevInfo on a login of its own: the name and type written",
    DeviceStatus::Changed, DeviceStatus::ChangeRefused)
VL_WRITE(NameTypeByWeb, D::ChangeDevice, P::None, T::Web, C::WebPost, kNaming, kCustomfactorySet, (),
    S::Query, "/API/Maintenance/Customfactory/Get on a client of its own: the name and type written",
    DeviceStatus::Changed, DeviceStatus::ChangeRefused)
VL_WRITE(AutoRestoreByVlnet, D::AutoRestore, P::None, T::VLNet, C::VlnetSetParam, kRestore, kNoPath,
    (VLNET_PARAM_RESET), S::AnswerLost, "", kOk, kFailed)
VL_WRITE(AutoRestoreByWeb, D::AutoRestore, P::None, T::Web, C::WebPost, kRestore, kResetSet, (),
    S::AnswerLost, "", kOk, kFailed)
VL_WRITE(VideoFormatFirstPassword, D::VideoFormat, P::None, T::Web, C::WebPost, kVideoFormat,
    kFirstPasswordSet, (), S::Login, "the flow's login with the first-login password",
    DeviceStatus::VideoFormatStarting, DeviceStatus::VideoFormatFailed)
VL_WRITE(VideoFormatSet, D::VideoFormat, P::None, T::Web, C::WebPost, kVideoFormat, kCustomfactorySet, (),
    S::Query, "the flow's search once the device restarted: the format it names",
    DeviceStatus::VideoFormatTaken, DeviceStatus::VideoFormatRequestFailed)
VL_WRITE(VideoFormatReset, D::VfReset, P::None, T::Web, C::WebPost, kVideoFormat, kResetSet, (),
    S::NewAddress, "the flow's search: the device reset, at its factory address",
    DeviceStatus::RestoredToFactoryDefaults, DeviceStatus::VideoFormatFailed)
VL_WRITE(DialogPasswordByVlnet, kNoOperation, P::DialogUser, T::VLNet, C::VlnetSetParam, kDialogPassword,
    kNoPath, (VLNET_PARAM_USERS), S::Login, kVlnetPassword, kNone, kNone)
VL_WRITE(DialogPasswordByWeb, kNoOperation, P::DialogUser, T::Web, C::WebPost, kDialogPassword, kUserSet, (),
    S::Login, kWebPassword, kNone, kNone)
VL_WRITE(DialogRestoreByVlnet, kNoOperation, P::DialogDefault, T::VLNet, C::VlnetSetParam, kDialogRestore,
    kNoPath, (VLNET_PARAM_RESET), S::AnswerLost, "", kNone, kNone)
VL_WRITE(DialogRestoreByWeb, kNoOperation, P::DialogDefault, T::Web, C::WebPost, kDialogRestore, kResetSet,
    (), S::AnswerLost, "", kNone, kNone)
VL_WRITE(DialogRebootByVlnet, kNoOperation, P::DialogReboot, T::VLNet, C::VlnetRemoteTest, kDialogReboot,
    kNoPath, (VLNET_TEST_REBOOT), S::AnswerLost, "", kNone, kNone)
VL_WRITE(DialogRebootByWeb, kNoOperation, P::DialogReboot, T::Web, C::WebPost, kDialogReboot, kRebootSet, (),
    S::AnswerLost, "", kNone, kNone)
VL_WRITE(FirstPasswordByVlnet, kNoOperation, P::LoginPage, T::VLNet, C::VlnetSavePassword, kFirstPassword,
    kNoPath, (), S::Login, "a login with the typed password", kNone, kNone)
VL_WRITE(FirstPasswordByWeb, kNoOperation, P::LoginPage, T::Web, C::WebPost, kFirstPassword,
    kFirstPasswordSet, (), S::Login, "a login with the typed password", kNone, kNone)
// clang-format on
#undef VL_WRITE
