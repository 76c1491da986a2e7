; The per-user installer of the Windows agent, built on Linux by
; scripts/release.sh with NSIS. It needs no administrator rights for its
; files: they go to the user's own programs folder. It places the agent and,
; on the first install only, a configuration, then runs the agent's own
; --install, which makes the logon task and the restart loop (asking for
; administrator rights through UAC for the task only). Uninstalling removes
; the task (through the agent's --uninstall) and the program's files and keeps the configuration, the outbox,
; the ledgers and the logs; an upgrade keeps them too.
;
; Defines: VERSION, EXE (the signed agent), CONFIG (the first configuration),
; OUTFILE, and SIGN (a command that signs the file named after it in place;
; run on the installer and the uninstaller).
; A 64-bit installer, as the agent is 64-bit.
Target amd64-unicode
!include "LogicLib.nsh"

!define APP "korvane Lab Agent"
!define TASK "KorvaneLabAgent"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${TASK}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} kurulumu"
VIAddVersionKey "LegalCopyright" "korvane"

!ifdef SIGN
!finalize '${SIGN} "%1"'
!uninstfinalize '${SIGN} "%1"'
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Agent"
  SetOutPath "$INSTDIR"
  ; A running agent (an upgrade) may be renamed but not overwritten: it is
  ; moved aside as a self-update does, keeps running until it ends, and the
  ; new one removes it when it starts.
  ${If} ${FileExists} "$INSTDIR\korvane-agent.exe"
    Delete "$INSTDIR\agent.old.exe"
    Rename "$INSTDIR\korvane-agent.exe" "$INSTDIR\agent.old.exe"
  ${EndIf}
  SetOverwrite on
  File "/oname=korvane-agent.exe" "${EXE}"
  ${IfNot} ${FileExists} "$INSTDIR\config.json"
    File "/oname=config.json" "${CONFIG}"
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "korvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvane-agent.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  DetailPrint "Oturum açılışı görevi kuruluyor (yönetici onayı istenebilir)…"
  ExecWait '"$INSTDIR\korvane-agent.exe" --install --config "$INSTDIR\config.json"' $0
  ${If} $0 != 0
    DetailPrint "Görev kurulamadı (çıkış kodu $0): ajanı konsoldan kurabilirsiniz."
    SetErrors
  ${EndIf}
SectionEnd

Section "Uninstall"
  ; The agent ends and removes its logon task; the task was made with
  ; administrator rights, so it is asked for them (UAC) and waited for.
  ${If} ${FileExists} "$INSTDIR\korvane-agent.exe"
    DetailPrint "Oturum açılışı görevi kaldırılıyor (yönetici onayı istenebilir)…"
    ExecShellWait "runas" "$INSTDIR\korvane-agent.exe" "--uninstall" SW_HIDE
  ${EndIf}

  ; Only the program's own files: the configuration, the outbox, the
  ; ledgers, the browser profiles and the logs stay.
  Delete /REBOOTOK "$INSTDIR\korvane-agent.exe"
  Delete /REBOOTOK "$INSTDIR\agent.old.exe"
  Delete "$INSTDIR\agent.new.exe"
  Delete "$INSTDIR\run-agent.bat"
  Delete "$INSTDIR\run-agent-hidden.vbs"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
SectionEnd
