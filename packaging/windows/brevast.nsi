; The Brevast installer for 64-bit Windows, in Brazilian Portuguese. scripts/windows.sh makes
; it with makensis from the folder it deployed:
;   makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DFILES=<files.nsh> -DICON=<brevast.ico>
;            -DOUTFILE=<installer> brevast.nsi
; FILES is made from the folder too: the File lines of every file and the Delete lines that
; take exactly those away again, so the uninstaller removes what the installer put there.
;
; Without administrator rights it installs for the current user (under
; %LOCALAPPDATA%\Programs, Start menu and uninstall entry of that user); with them, the
; installer asks, and installs for every user by default (Program Files). Silently (/S) the
; mode follows the rights, or /CurrentUser or /AllUsers. The event journal and the window
; sizes in %APPDATA%\Brevast stay when Brevast is removed, unless the operator ticks their
; removal (silently: /REMOVERHISTORICO).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "Brevast"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevast"
!define SETTINGS_KEY "Software\Brevast"
!define UNINSTALLER "Desinstalar Brevast.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "Pasta"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "Modo"
!define MULTIUSER_INIT_TEXT_ADMINREQUIRED "O $(^Name) precisa de permissões de administrador."
!define MULTIUSER_INIT_TEXT_POWERREQUIRED "O $(^Name) precisa de permissões de administrador."
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "Sua conta não tem permissão para instalar o $(^Name) para todos os usuários deste computador."
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\brevast.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o Brevast"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "${PRODUCT}"

Function .onInit
    !insertmacro MULTIUSER_INIT
FunctionEnd

; The mode's shell folders and registry root (SHCTX): every user's and HKLM, or the current
; user's and HKCU, as MultiUser chose.
Section "Brevast" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    !define INSTALL_FILES
    !include "${FILES}"
    !undef INSTALL_FILES
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\Brevast.lnk" "$INSTDIR\brevast.exe"
    CreateShortcut "$SMPROGRAMS\Brevast (demonstração).lnk" "$INSTDIR\brevast.exe" "--demo"

    WriteRegStr SHCTX "${SETTINGS_KEY}" "Pasta" "$INSTDIR"
    WriteRegStr SHCTX "${SETTINGS_KEY}" "Modo" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brevast.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
        '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
        '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Brevast" UnSecProgram
    SectionIn RO
    !define UNINSTALL_FILES
    !include "${FILES}"
    !undef UNINSTALL_FILES
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only when empty: anything the operator put there stays.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\Brevast.lnk"
    Delete "$SMPROGRAMS\Brevast (demonstração).lnk"

    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "${SETTINGS_KEY}"
SectionEnd

; The operator's own data: the event journal and the window sizes of the user who removes
; Brevast. Kept unless asked.
Section /o "un.Histórico de eventos e preferências" UnSecData
    SetShellVarContext current
    RMDir /r "$APPDATA\Brevast"
SectionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
    ${un.GetParameters} $R0
    ClearErrors
    ${un.GetOptions} $R0 "/REMOVERHISTORICO" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${UnSecData} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "Os programas, os atalhos do menu Iniciar e a entrada do Painel de Controle."
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} "O histórico de eventos e os tamanhos das janelas guardados em %APPDATA%\Brevast. Sem esta opção, eles ficam."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
