// The run's start: the folder lock and the put-back of a run killed here, the hand-over to a
// copy with administrator rights, the publisher's key, and what ends a run before its first
// request.
#include "sequence/update_run.h"

#include "download/temporary_leftovers.h"
#include "platform/user_locale.h"
#include "sequence/command_line.h"
#include "sequence/url_split.h"

void TUpdateRun::TakeTheFolder() {
    // A run killed here before is put back first, whatever this one goes on to do; never
    // while another run is at work in the same folder.
    FolderLock = WorkingFolderLock::Take();
    if (FolderLock) {
        UndoStuck = RunUndo::PutBackUnfinishedRun() == RunUndo::Leftover::Stuck;
        RemoveTemporaryLeftovers();
    }
}

void TUpdateRun::FormCreate(const std::vector<std::string>& givenArguments) {
    std::vector<std::string> arguments = givenArguments;
    // The copy started with administrator rights never asks again, in whatever folder it is.
    const bool elevatedCopy = arguments.size() >= 3 && arguments[1] == ElevatedMarker;
    if (elevatedCopy) {
        (void)EnterWorkingFolder(arguments[2]);
        arguments.resize(1);
    }
    AsksForRights =
        !elevatedCopy && ChooseListArgument(arguments).has_value() &&
        (Options.ProbeFolderAccess ? Options.ProbeFolderAccess() : ProbeWorkingFolderAccess()) ==
            FolderAccess::Denied;
    // The copy takes the folder; this run only when it does the work itself.
    if (!AsksForRights) {
        TakeTheFolder();
    }
    SeqStep = SeqStart;
    Http = std::make_unique<THttpClient>();
    Http->Proxies = ChooseProxies(ReadProxySettings());
    FileList = std::make_unique<std::vector<std::string>>();
    RunFirstFile = false;
    ProgressBusy = false;
    Anchor = Options.LoadTrustAnchor ? Options.LoadTrustAnchor() : LoadTrustAnchor();
    UseKorean = Options.ReadUseKorean ? Options.ReadUseKorean() : UserLocaleIsKorean();
    if (UseKorean) {
        Window.ApplyKoreanCaptions();
    }
    const std::optional<std::string> listArgument = ChooseListArgument(arguments);
    if (!listArgument) {
        SeqStep = SeqFinish;
        LogMessage(MessageKey::MsgNoParameter);
        LogMessage(MessageKey::MsgQuitting);
        return;
    }
    ListURL = *listArgument;
    const ListUrlParts parts = SplitListURL(ListURL);
    ListName = parts.ListName;
    BaseURL = parts.BaseURL;
}

bool TUpdateRun::HandsOverToAnElevatedCopy() {
    LogMessage(MessageKey::MsgElevating);
    const std::vector<std::string> arguments = {ListURL, ElevatedMarker, WorkingFolderPath()};
    return Options.StartElevated ? Options.StartElevated(arguments) : StartElevatedCopy(arguments);
}

bool TUpdateRun::EndsBeforeAnyRequest() {
    if (!FolderLock) {
        LogMessage(MessageKey::MsgBusy);
        return true;
    }
    // Anything this run changed would mix with what the record holds.
    if (UndoStuck) {
        LogMessage(MessageKey::MsgUndoStuck);
        return true;
    }
    // A key file that is no key never means "unsigned".
    if (Anchor.State == TrustAnchor::Kind::Unreadable) {
        LogMessage(MessageKey::MsgKeyUnreadable);
        return true;
    }
    return false;
}
