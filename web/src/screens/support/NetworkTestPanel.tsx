// Network Test: the API server and the game login server, checked side by side.
import { AlertTriangle, Wifi, WifiOff } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/Button";
import { useMounted } from "../../hooks/useMounted";
import { useLauncherStore } from "../../stores/launcherStore";
import {
  apiRowText,
  checkApi,
  checkGameServer,
  gameRowText,
  gameTarget,
  TROUBLESHOOTING,
  type ApiCheckResult,
  type GameCheckResult,
} from "./networkTest";
import { PanelTitle } from "./parts";

function ResultRow({ good, label, text, testId }: { good: boolean; label: string; text: string; testId: string }) {
  const Icon = good ? Wifi : WifiOff;
  return (
    <div
      data-testid={testId}
      data-good={good}
      className={`flex items-start gap-2 rounded border px-3 py-2 text-sm ${
        good ? "border-status-success/40 bg-status-success/10 text-status-success" : "border-status-error/40 bg-status-error/10 text-status-error"
      }`}
    >
      <Icon size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
      <span className="min-w-0 break-words">
        <strong className="font-bold">{label}</strong> — {text}
      </span>
    </div>
  );
}

export function NetworkTestPanel() {
  const [testing, setTesting] = useState(false);
  const [api, setApi] = useState<ApiCheckResult | null>(null);
  const [game, setGame] = useState<GameCheckResult | null>(null);
  const mounted = useMounted();

  const run = async () => {
    setApi(null);
    setGame(null);
    setTesting(true);
    const { selectedChannel, channels } = useLauncherStore.getState();
    const [apiResult, gameResult] = await Promise.all([checkApi(), checkGameServer(gameTarget(selectedChannel, channels))]);
    if (!mounted()) return;
    setApi(apiResult);
    setGame(gameResult);
    setTesting(false);
  };

  const trouble = (api !== null && api.status === "error") || (game !== null && !game.reachable);

  return (
    <section className="holo-panel corner-brackets p-5" aria-label="Network Test">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <PanelTitle className="" icon={<Wifi size={18} aria-hidden="true" />}>
          Network Test
        </PanelTitle>
        <Button variant="secondary" loading={testing} onClick={() => void run()} icon={<Wifi size={16} aria-hidden="true" />}>
          {testing ? "Testing..." : "Test Connection"}
        </Button>
      </div>
      {(api || game) && (
        <div className="mt-3 flex flex-col gap-2">
          {api && <ResultRow testId="api-result" good={api.status === "ok"} label="API Server" text={apiRowText(api)} />}
          {game && <ResultRow testId="game-result" good={game.reachable} label="Game Login Server" text={gameRowText(game)} />}
        </div>
      )}
      {trouble && (
        <div className="mt-3 rounded border border-accent-gold/50 bg-accent-gold/10 p-3 text-sm text-accent-gold" data-testid="troubleshooting">
          <div className="mb-2 flex items-center gap-2 font-semibold">
            <AlertTriangle size={16} aria-hidden="true" />
            Troubleshooting
          </div>
          <ul className="list-disc space-y-1 pl-6 text-text-primary/90">
            {TROUBLESHOOTING.map((tip) => (
              <li key={tip}>{tip}</li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
