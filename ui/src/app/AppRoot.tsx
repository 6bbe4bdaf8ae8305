import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { appVersion, trackEvent } from "@/frame/bridge";
import { TelemetryEvent } from "@/frame/vocabulary";
import { bootRunInFlight, knownBuildTs, markSplashCompleted, splashCompletedOnce, startBootRun } from "./boot";
import { bibleChapterItem } from "@/library/bibleHandOver";
import { NavRail } from "./NavRail";
import { SplashScreen } from "./SplashScreen";
import {
  BibleBrowser,
  ClockView,
  CrashReportDialog,
  FeedbackDialog,
  GallerySidebar,
  GalleryViewer,
  PresenterPanel,
  SettingsPanel,
  SongEditor,
} from "./panes";
import { Toast } from "@/frame/widgets/Toast";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useServiceListCollapse } from "./useServiceListCollapse";
import { useUiStore } from "@/frame/useUiStore";
import { useBible } from "@/library/useBible";
import { useSongEditor } from "@/library/useSongEditor";
import { useAutoSync } from "@/library/useAutoSync";
import { useAudioPrecache } from "@/library/useAudioPrecache";
import { useNowPlaying } from "@/library/useNowPlaying";
import { useSongsStore } from "@/library/useSongsStore";
import { useBibleStore } from "@/library/useBibleStore";
import { SongList } from "@/library/SongList";
import { ServiceListPanel } from "@/library/ServiceListPanel";
import { NowPlayingBar } from "@/library/NowPlayingBar";
import { DuplicateSongDialog } from "@/library/DuplicateSongDialog";
import { useTabGuard } from "@/projection/useTabGuard";
import { watchProjectionScreen } from "@/projection/projectionScreen";
import { ConfirmStopDialog } from "@/projection/ConfirmStopDialog";
import { useTelemetry } from "@/diagnostics/useTelemetry";
import { useUpdateCheck } from "@/diagnostics/useUpdateCheck";
import { useCrashReport } from "@/diagnostics/useCrashReport";
import { useFeedback } from "@/diagnostics/useFeedback";
import { UpdateBanner } from "@/diagnostics/UpdateBanner";

// The panes draw from their own stores: the root's own changes (the splash's progress, the build
// time, the start-up sync's state) leave them alone instead of redrawing the whole window, which
// at start lands on the splash's fade.
const NavRailPane = memo(NavRail);
const SongListPane = memo(SongList);
const ServiceListPane = memo(ServiceListPanel);
const PresenterPane = memo(PresenterPanel);

function SideColumn({ title, subtitle, children }: { title: string; subtitle: string; children: ReactNode }) {
  return (
    <aside className="flex w-[21.25rem] shrink-0 flex-col border-r border-sidebar-accent bg-sidebar text-sidebar-foreground">
      <header className="gradient-header flex h-14 shrink-0 flex-col justify-center px-4">
        <h2 className="text-base font-bold leading-tight">{title}</h2>
        <p className="text-[10px] opacity-40">{subtitle}</p>
      </header>
      <div className="flex min-h-0 flex-1 flex-col">{children}</div>
    </aside>
  );
}

/** The main window's root: boot, splash and the panes of the active tab. */
export function AppRoot() {
  const [showSplash, setShowSplash] = useState(() => !splashCompletedOnce());
  // The other areas' hooks come first: their start-up requests precede the boot's. The Bible
  // waits for the song list to be on screen (its module takes the page a while to read).
  const bible = useBible(!showSplash);
  const songEditor = useSongEditor();
  useAutoSync();
  useTelemetry();
  useUpdateCheck();
  useAudioPrecache();
  const crashReport = useCrashReport();
  const feedback = useFeedback();
  const nowPlaying = useNowPlaying();
  const tabGuard = useTabGuard();

  const isInitialized = useUiStore((s) => s.isInitialized);
  const activeTab = useUiStore((s) => s.activeTab);
  const setProjectionMode = useAppearanceStore((s) => s.setProjectionMode);
  const songCount = useSongsStore((s) => s.playlist.length);
  const bibleCount = useBibleStore((s) => s.biblePlaylist.length);

  const [buildTs, setBuildTs] = useState<number | null | undefined>(knownBuildTs);
  const [progress, setProgress] = useState(0);
  const [bootError, setBootError] = useState<Error | null>(null);
  const { collapsed, toggle } = useServiceListCollapse(songCount, bibleCount);
  const toggleSongs = useCallback(() => toggle("songs"), [toggle]);
  const toggleBible = useCallback(() => toggle("bible"), [toggle]);

  // The list comes first: at start the pane beside it is drawn once the frame that shows the
  // list is out (its layout, fonts and painting would otherwise hold that frame back).
  const [mainShown, setMainShown] = useState(() => splashCompletedOnce());
  useEffect(() => {
    if (!isInitialized || mainShown) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setMainShown(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [isInitialized, mainShown]);

  // The end of a projection (its window closed, its monitor gone) is heard for the page's life.
  useEffect(() => watchProjectionScreen(), []);

  // One token per mount: only unmounting abandons the boot's follow-up, not a re-run of the effect.
  const mount = useRef({ alive: false });
  useEffect(() => {
    const token = { alive: true };
    mount.current = token;
    return () => {
      token.alive = false;
    };
  }, []);

  useEffect(() => {
    if (isInitialized) {
      setProgress(100);
      return;
    }
    const token = mount.current;
    // A mount that joins the run in flight does not announce a second boot.
    let run = bootRunInFlight();
    if (!run) {
      trackEvent(TelemetryEvent.bootStart, { app_version: appVersion.version });
      run = startBootRun();
    }
    setProgress(30);
    run.then(
      (ts) => {
        if (!token.alive) return;
        setBuildTs(ts);
        setProgress(100);
        trackEvent(TelemetryEvent.bootCompleted, { app_version: appVersion.version });
      },
      (error: Error) => {
        if (token.alive) setBootError(error);
      },
    );
  }, [isInitialized]);

  // Every entry into the Bible tab projects in the default mode.
  useEffect(() => {
    if (activeTab === "bible") setProjectionMode("default");
  }, [activeTab, setProjectionMode]);

  const onSelectBibleVerse = useCallback(
    (book: string, chapter: number, verse: number) => {
      const item = bibleChapterItem(bible.bibleData, book, chapter);
      if (!item) return;
      const store = useBibleStore.getState();
      store.setSelectedBibleSong(item);
      store.setActiveBibleSlideIndex(verse - 1);
    },
    [bible.bibleData],
  );

  const onSplashComplete = useCallback(() => {
    markSplashCompleted();
    setShowSplash(false);
  }, []);

  // Hands the boot failure to the error boundary.
  if (bootError) throw bootError;

  const playingBar = nowPlaying.isPlaying ? <NowPlayingBar {...nowPlaying} /> : null;

  let side: ReactNode = null;
  let main: ReactNode;
  switch (activeTab) {
    case "songs":
      side = (
        <SideColumn title="Louvores" subtitle="Biblioteca e Adoração">
          <SongListPane />
          <ServiceListPane
            activeTab="songs"
            isCollapsed={collapsed.songs}
            onToggleCollapse={toggleSongs}
            onSelectBibleVerse={onSelectBibleVerse}
          />
        </SideColumn>
      );
      main = (
        <>
          <PresenterPane />
          <NowPlayingBar {...nowPlaying} />
        </>
      );
      break;
    case "bible":
      side = (
        <SideColumn title={`Bíblia Sagrada (${bible.bibleVersion})`} subtitle="Navegação por Livros">
          <BibleBrowser bible={bible} />
          <ServiceListPane
            activeTab="bible"
            isCollapsed={collapsed.bible}
            onToggleCollapse={toggleBible}
            onSelectBibleVerse={onSelectBibleVerse}
          />
        </SideColumn>
      );
      main = (
        <>
          <PresenterPane />
          {playingBar}
        </>
      );
      break;
    case "gallery":
      side = (
        <SideColumn title="Galeria de Imagens" subtitle="Imagens para Projeção">
          <GallerySidebar />
        </SideColumn>
      );
      main = (
        <>
          <GalleryViewer />
          {playingBar}
        </>
      );
      break;
    case "clock":
      main = (
        <>
          <ClockView />
          {playingBar}
        </>
      );
      break;
    case "editor":
      main = <SongEditor editor={songEditor} />;
      break;
    case "settings":
      main = (
        <>
          <SettingsPanel showSuccess={songEditor.showSuccess} buildTs={buildTs} />
          {playingBar}
        </>
      );
      break;
  }

  return (
    <div className="flex h-screen flex-col overflow-hidden bg-background font-sans text-foreground">
      {/* The splash starts to fade in the very render that lays the panes out beneath it. */}
      {showSplash && <SplashScreen progress={isInitialized ? 100 : progress} onComplete={onSplashComplete} />}
      {isInitialized && (
        <>
          <UpdateBanner />
          <div className="flex min-h-0 flex-1">
            <NavRailPane activeTab={activeTab} onTabChange={tabGuard.handleTabChange} onFeedbackClick={feedback.open} />
            {side}
            <main className="flex min-w-0 flex-1 flex-col">{mainShown ? main : null}</main>
            <DuplicateSongDialog
              isOpen={songEditor.showDuplicateModal}
              title={songEditor.duplicateTitle}
              onClose={() => songEditor.setShowDuplicateModal(false)}
            />
            <ConfirmStopDialog
              isOpen={tabGuard.showModal}
              onConfirm={tabGuard.confirmTabChange}
              onCancel={tabGuard.cancelTabChange}
            />
            <Toast isVisible={songEditor.showSuccessToast} message={songEditor.successMessage} />
          </div>
          <FeedbackDialog {...feedback} />
          <CrashReportDialog
            crashData={crashReport.crashData}
            isOpen={crashReport.isOpen}
            isSending={crashReport.isSending}
            error={crashReport.error}
            onSend={crashReport.send}
            onDismiss={crashReport.dismiss}
          />
        </>
      )}
    </div>
  );
}
