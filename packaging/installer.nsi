; The Windows installer of Velmoor Quenra: per user, without administrator rights. scripts/release
; builds it with
;   makensis -DVKT_VALUES=<build>/installer_values.nsh -DVKT_FILES=<files.nsh> \
;            -DVKT_PACKAGING=packaging -DVKT_OUTFILE=<setup.exe> packaging/installer.nsi
; VKT_VALUES holds the build's version and installer identifier; VKT_FILES the macros that install
; and remove the package's own files (the Windows package's top folder, written by scripts/release).
; "setup.exe /S" installs silently, "uninstall.exe /S" removes it silently and keeps the player's
; settings and saves, "uninstall.exe /S /REMOVEDATA" removes them too.
; A 64-bit installer, as the launcher is: it also runs where Windows (or Wine) has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "${VKT_VALUES}"
!include "${VKT_FILES}"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define VKT_NAME "Velmoor Quenra"
!define VKT_PUBLISHER "The Velmoor Quenra project"
!define VKT_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VKT_INSTALLER_ID}_is1"
; The launcher keeps an installed copy's settings, saves and play time in %APPDATA%\Velmoor Quenra.
!define VKT_DATA "$APPDATA\${VKT_NAME}"

Name "${VKT_NAME}"
OutFile "${VKT_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${VKT_NAME}"
InstallDirRegKey HKCU "${VKT_UNINSTALL_KEY}" "InstallLocation"
BrandingText "${VKT_NAME} ${VKT_VERSION}"

VIProductVersion "${VKT_VERSION_NUMBERS}"
VIAddVersionKey "ProductName" "${VKT_NAME}"
VIAddVersionKey "ProductVersion" "${VKT_VERSION}"
VIAddVersionKey "FileVersion" "${VKT_VERSION}"
VIAddVersionKey "FileDescription" "${VKT_NAME} ${VKT_VERSION} setup"
VIAddVersionKey "CompanyName" "${VKT_PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${VKT_PUBLISHER}"

!define MUI_ICON "${VKT_PACKAGING}/icons/velmoor-quenra.ico"
!define MUI_UNICON "${VKT_PACKAGING}/icons/velmoor-quenra.ico"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${VKT_NAME} ${VKT_VERSION} for you alone; it needs no administrator rights.$\r$\n$\r$\nThe Windows launcher has no window yet: the Start-menu entry starts the game at once, and the launcher updates it from the project's releases.$\r$\n$\r$\nYou need your own disc image of the game."
!define MUI_FINISHPAGE_LINK "The project's page"
!define MUI_FINISHPAGE_LINK_LOCATION "${VKT_PROJECT_URL}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "Your settings, saves and play time stay unless you tick them here."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "${VKT_NAME}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro VKT_INSTALL_FILES
  ; Its presence makes the launcher keep the player's data in the per-user folder. These two come
  ; from the checkout, whose file times differ from clone to clone: no time is stored for them, so
  ; the installer is the same wherever it is made.
  SetDateSave off
  File "/oname=installed.txt" "${VKT_PACKAGING}/installed.txt"
  File "/oname=velmoor-quenra.ico" "${VKT_PACKAGING}/icons/velmoor-quenra.ico"
  SetDateSave on
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${VKT_NAME}.lnk" "$INSTDIR\velmoor-quenra.exe" "--play" \
    "$INSTDIR\velmoor-quenra.ico"

  ; The launcher sets DisplayVersion again after each update.
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "DisplayName" "${VKT_NAME}"
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "DisplayVersion" "${VKT_VERSION}"
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "Publisher" "${VKT_PUBLISHER}"
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "URLInfoAbout" "${VKT_PROJECT_URL}"
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmoor-quenra.ico"
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${VKT_UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${VKT_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${VKT_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${VKT_UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Whether $0 is a bare file name, as update-files.txt must hold: not empty, no "\", "/" or ":",
; not "." or "..". Sets $1 to 1 or 0.
Function un.IsBareName
  StrCpy $1 0
  ${If} $0 == ""
  ${OrIf} $0 == "."
  ${OrIf} $0 == ".."
    Return
  ${EndIf}
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${If} $3 == ""
      StrCpy $1 1
      Return
    ${EndIf}
    ${If} $3 == "\"
    ${OrIf} $3 == "/"
    ${OrIf} $3 == ":"
      Return
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

Section "un.${VKT_NAME}" UnProgram
  SectionIn RO
  ; Files that updates brought, as the launcher listed them, and what they moved aside.
  ClearErrors
  FileOpen $4 "$INSTDIR\update-files.txt" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $4 $0
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ; The line without its line break and surrounding blanks.
      ${Do}
        StrCpy $3 $0 1 -1
        ${If} $3 == "$\n"
        ${OrIf} $3 == "$\r"
        ${OrIf} $3 == " "
        ${OrIf} $3 == "$\t"
          StrCpy $0 $0 -1
        ${Else}
          ${Break}
        ${EndIf}
      ${Loop}
      ${Do}
        StrCpy $3 $0 1
        ${If} $3 == " "
        ${OrIf} $3 == "$\t"
          StrCpy $0 $0 "" 1
        ${Else}
          ${Break}
        ${EndIf}
      ${Loop}
      Call un.IsBareName
      ${If} $1 == 1
        Delete "$INSTDIR\$0"
        Delete "$INSTDIR\$0.old"
      ${EndIf}
    ${Loop}
    FileClose $4
  ${EndIf}
  !insertmacro VKT_UNINSTALL_FILES
  Delete "$INSTDIR\installed.txt"
  Delete "$INSTDIR\velmoor-quenra.ico"
  Delete "$INSTDIR\update-files.txt"
  Delete "$INSTDIR\.vkt-write-check"
  Delete "$INSTDIR\uninstall.exe"
  ; Only an empty folder goes: whatever the player put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${VKT_NAME}.lnk"
  DeleteRegKey HKCU "${VKT_UNINSTALL_KEY}"
SectionEnd

Section /o "un.Settings and saves" UnData
  RMDir /r "${VKT_DATA}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnProgram} "The launcher and the game's files."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnData} "Your settings, memory cards and play time in ${VKT_DATA}."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnData}
  ${EndIf}
FunctionEnd
