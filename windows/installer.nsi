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
; Silent use: qinghe-setup-....exe /S [/D=C:\Program Files\青禾]
;             uninstall.exe /S

Unicode true
; A 64-bit installer for a 64-bit program: 32-bit Windows refuses to start it
; at all, and Wine's 64-bit loader (wine64) runs it in the tests.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh

!define APP_NAME "青禾"
!define PUBLISHER "澜岳实业有限公司"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qinghe"
!define EXE "qinghe.exe"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP_NAME}"
; An update installs over the earlier installation, wherever that went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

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
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  ; Qt 6 runs on 64-bit Windows 10 and later only.
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "${APP_NAME}需要64位的Windows 10或更新的Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${APP_NAME}"
  !include "${FILES}-install.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program folder keeps the rights of Program Files: operators, who are
  ; no administrators, cannot change the program, and a copy here does not
  ; replace itself; it tells the operator that an administrator must install
  ; the newer build. A site that wants self-update installs (with /D=) into
  ; a folder its operators may write.

  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\qinghe.ico" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qinghe.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  !include "${FILES}-remove.nsh"
  ; What the self-update leaves beside the program when it is interrupted.
  Delete "$INSTDIR\qinghe.zip"
  Delete "$INSTDIR\qinghe.newer.exe"
  Delete "$INSTDIR\qinghe.newer.zip"
  Delete "$INSTDIR\uninstall.exe"
  !include "${FILES}-dirs.nsh"
  ; Only when empty: a site.ini the administrator put there stays.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
