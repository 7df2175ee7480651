; The Windows installer of 青禾, made by windows/build.sh with makensis:
;
;   makensis -DVERSION="2020-02-06 12:03:03" -DFILE_VERSION=2020.206.1203.3
;            -DDIST=build-windows/dist -DFILES=build-windows/installer-files -DSIZE_KB=25000
;            -DOUTFILE=build-windows/qinghe-setup-20200206.120303.exe windows/installer.nsi
;
; DIST holds the deployed program (windows/deploy.sh); FILES is the prefix of
; the three lists build.sh writes from it (FILES-install.nsh, FILES-remove.nsh,
; FILES-dirs.nsh), so the uninstaller removes exactly what was installed and
; nothing an administrator put beside the program (site.ini) or the program
; wrote elsewhere (the operators' settings under %LOCALAPPDATA%, the site
; file under %ProgramData%).
;
; Two ways to install:
;   per user (the default): %LOCALAPPDATA%\Programs\青禾, the Start-menu
;     shortcut and the Add/Remove Programs entry of this account (HKCU); needs
;     no administrator, and the program can replace itself with a newer
;     published build, because its account may write its folder;
;   per machine (/ALLUSERS, or the choice on the first page; administrators
;     only): Program Files, for every account (HKLM); operators cannot change
;     the program there, so an administrator installs every newer build.
; Run with administrator rights, either way also makes %ProgramData%\qinghe,
; the folder of the machine-wide site file, with administrators and SYSTEM as
; its only writers.
;
; Silent use: qinghe-setup-....exe /S [/ALLUSERS] [/D=C:\Program Files\青禾]
;             uninstall.exe /S

Unicode true
; A 64-bit installer for a 64-bit program: 32-bit Windows refuses to start it
; at all, and Wine's 64-bit loader (wine64) runs it in the tests.
Target amd64-unicode
ManifestDPIAware true
; Per user needs no elevation; per machine is refused without it (.onInit).
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define APP_NAME "青禾"
!define PUBLISHER "澜岳实业有限公司"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qinghe"
!define EXE "qinghe.exe"

; The folder of the machine-wide site file: owner Administrators; SYSTEM and
; Administrators full control, users read; nothing inherited from
; %ProgramData%, where every user may add files and folders.
!define SITE_FOLDER_SDDL "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
; No InstallDir: .onInit picks the folder of the chosen way unless /D= gave one.
BrandingText "${APP_NAME} ${VERSION}"

Var IsAdmin      ; 1 when the installer runs with administrator rights
Var PerMachine   ; 1 for every account of the computer, 0 for this one
Var ModeGiven    ; 1 when the command line chose the way
Var DirGiven     ; 1 when /D= chose the folder
Var RadioPerUser
Var RadioPerMachine

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${DIST}\qinghe.ico"
!define MUI_UNICON "${DIST}\qinghe.ico"
!define MUI_ABORTWARNING
; No "run now" on the finish page: the program would run as the administrator,
; with the administrator's settings.
Page custom InstallModePage InstallModeLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Per user or per machine: the shell folders ($SMPROGRAMS), the registry
; (SHCTX) and, unless /D= or the directory page chose one, the folder, which
; is that of an earlier installation of the same way if there is one.
Function UsePerMachine
  StrCpy $PerMachine 1
  SetShellVarContext all
  ${If} $DirGiven != 1
    ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\${APP_NAME}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function UsePerUser
  StrCpy $PerMachine 0
  SetShellVarContext current
  ${If} $DirGiven != 1
    ReadRegStr $INSTDIR HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
      GetKnownFolderPath $INSTDIR {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}  ; FOLDERID_UserProgramFiles
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
      ${EndIf}
      StrCpy $INSTDIR "$INSTDIR\${APP_NAME}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function RefuseWithoutAdministrator
  MessageBox MB_OK|MB_ICONSTOP "为这台计算机的所有用户安装${APP_NAME}需要管理员权限：请右键单击安装程序，选择“以管理员身份运行”。$\r$\n不需要管理员权限的方式是只为当前用户安装（不加 /ALLUSERS）。" /SD IDOK
  SetErrorLevel 740  ; ERROR_ELEVATION_REQUIRED
  Quit
FunctionEnd

Function .onInit
  ; Qt 6 runs on 64-bit Windows 10 and later only.
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "${APP_NAME}需要64位的Windows 10或更新的Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  StrCpy $IsAdmin 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${EndIf}
  StrCpy $DirGiven 0
  ${If} $INSTDIR != ""  ; /D=
    StrCpy $DirGiven 1
  ${EndIf}
  ${GetParameters} $R0
  StrCpy $ModeGiven 1
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    ${If} $IsAdmin != 1
      Call RefuseWithoutAdministrator
    ${EndIf}
    Call UsePerMachine
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${If} ${Errors}
    StrCpy $ModeGiven 0
  ${EndIf}
  Call UsePerUser
FunctionEnd

Function InstallModePage
  ${If} $ModeGiven == 1
    Abort  ; the command line chose
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "安装方式" "选择为谁安装${APP_NAME}。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0u 100% 12u "只为我安装（推荐）"
  Pop $RadioPerUser
  ${NSD_CreateLabel} 12u 13u -12u 24u "装在本用户的程序文件夹，不需要管理员权限；发布新版本后程序会自行更新。"
  Pop $0
  ${NSD_CreateRadioButton} 0 44u 100% 12u "为这台计算机的所有用户安装（需要管理员权限）"
  Pop $RadioPerMachine
  ${NSD_CreateLabel} 12u 57u -12u 24u "装在 Program Files，操作员不能修改程序；每个新版本都须由管理员安装。"
  Pop $0
  ${If} $PerMachine == 1
    ${NSD_Check} $RadioPerMachine
  ${Else}
    ${NSD_Check} $RadioPerUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function InstallModeLeave
  ${NSD_GetState} $RadioPerMachine $0
  ${If} $0 == ${BST_CHECKED}
    ${If} $IsAdmin != 1
      ; The same installer again, elevated, for every account.
      ExecShell "runas" "$EXEPATH" "/ALLUSERS"
      Quit
    ${EndIf}
    Call UsePerMachine
  ${Else}
    Call UsePerUser
  ${EndIf}
FunctionEnd

; %ProgramData%\qinghe as only administrators may set it, also when an
; account without them made the folder first (its files are then refused by
; the program, which checks owners and access lists).
Function SecureSiteFolder
  SetShellVarContext all
  StrCpy $R9 "$APPDATA\qinghe"  ; %ProgramData%\qinghe
  ${If} $PerMachine != 1
    SetShellVarContext current
  ${EndIf}
  CreateDirectory "$R9"
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${SITE_FOLDER_SDDL}", i 1, *p .r1, p 0) i .r0'
  ${If} $0 = 0
    DetailPrint "无法设置 $R9 的权限"
    Return
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r2, *i .r4) i .r0'
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r3, *p .r5, *i .r4) i .r0'
  ; OWNER | DACL | PROTECTED_DACL, on SE_FILE_OBJECT.
  System::Call 'advapi32::SetNamedSecurityInfoW(w "$R9", i 1, i 0x80000005, p r2, p 0, p r5, p 0) i .r0'
  ${If} $0 <> 0
    DetailPrint "无法设置 $R9 的权限（$0）"
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r1)'
FunctionEnd

Function un.onInit
  SetRegView 64
  ; Installed per machine when the machine's entry names this folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "${APP_NAME}是为所有用户安装的，卸载需要管理员权限：请以管理员身份运行。" /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "${APP_NAME}"
  !include "${FILES}-install.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Per user, the folder is the operator's: the program replaces itself with
  ; a newer published build. Per machine it keeps the rights of Program
  ; Files: a copy there does not replace itself and tells the operator that
  ; an administrator must install the newer build.
  ${If} $IsAdmin == 1
    Call SecureSiteFolder
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\qinghe.ico" 0

  ; SHCTX: HKLM per machine, HKCU per user.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qinghe.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  !include "${FILES}-remove.nsh"
  ; What the self-update leaves beside the program when it is interrupted:
  ; each copy's download and the previous program kept during a new build's
  ; first start carry the process id in their names.
  Delete "$INSTDIR\qinghe.zip"
  Delete "$INSTDIR\qinghe.newer.exe"
  Delete "$INSTDIR\qinghe.newer.zip"
  Delete "$INSTDIR\qinghe.newer-*.exe"
  Delete "$INSTDIR\qinghe.newer-*.zip"
  Delete "$INSTDIR\qinghe.previous-*.exe"
  Delete "$INSTDIR\uninstall.exe"
  !include "${FILES}-dirs.nsh"
  ; Only when empty: a site.ini the administrator put there stays.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
