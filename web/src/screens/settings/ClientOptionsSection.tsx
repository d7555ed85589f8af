// The client-options section of the Game tab: resolution (presets or a custom size), display
// mode, refresh rate, shader quality, cache size, the tick boxes and Save.
import { AlertTriangle, Check, Save } from "lucide-react";
import { useEffect, useState } from "react";
import { Spinner } from "../../components/Spinner";
import {
  applyDisplayMode,
  CACHE_SIZES,
  type CacheSize,
  CUSTOM_MAX,
  CUSTOM_MIN,
  CUSTOM_VALUE,
  DISPLAY_MODES,
  displayModeOf,
  matchesPreset,
  parseCustomSize,
  presetByValue,
  REFRESH_RATES,
  RESOLUTION_PRESETS,
  resolutionValue,
  SHADER_MODES,
} from "./clientOptions";
import { CheckRow, ChoiceButtons, FieldLabel, SelectField } from "./controls";
import type { ClientOptionsState } from "./useClientOptions";

function Resolution({ state }: { state: ClientOptionsState }) {
  const { options, edit } = state;
  const [custom, setCustom] = useState(false);
  const [widthText, setWidthText] = useState("");
  const [heightText, setHeightText] = useState("");
  const preset = matchesPreset(options.screenWidth, options.screenHeight);

  // A size that matches no preset (after a load or an edit) turns the custom mode on.
  useEffect(() => {
    if (!custom && !preset) {
      setCustom(true);
      setWidthText(String(options.screenWidth));
      setHeightText(String(options.screenHeight));
    }
  }, [custom, preset, options.screenWidth, options.screenHeight]);

  const showCustom = custom || !preset;

  const choose = (value: string) => {
    if (value === CUSTOM_VALUE) {
      setCustom(true);
      setWidthText(String(options.screenWidth));
      setHeightText(String(options.screenHeight));
      return;
    }
    const p = presetByValue(value);
    if (!p) return;
    setCustom(false);
    edit({ screenWidth: p.width, screenHeight: p.height });
  };

  const typed = (w: string, h: string) => {
    setWidthText(w);
    setHeightText(h);
    const size = parseCustomSize(w, h);
    if (size && (size.width !== options.screenWidth || size.height !== options.screenHeight))
      edit({ screenWidth: size.width, screenHeight: size.height });
  };

  return (
    <div>
      <FieldLabel htmlFor="game-resolution">Resolution</FieldLabel>
      <SelectField
        id="game-resolution"
        value={showCustom ? CUSTOM_VALUE : resolutionValue(options.screenWidth, options.screenHeight)}
        onChange={(e) => choose(e.target.value)}
      >
        {RESOLUTION_PRESETS.map((p) => (
          <option key={resolutionValue(p.width, p.height)} value={resolutionValue(p.width, p.height)}>
            {p.label}
          </option>
        ))}
        <option value={CUSTOM_VALUE}>Custom…</option>
      </SelectField>
      {showCustom && (
        <div className="mt-2 flex flex-wrap items-center gap-2">
          <input
            type="number"
            className="vx-input w-28 font-mono"
            min={CUSTOM_MIN}
            max={CUSTOM_MAX}
            placeholder="Width"
            aria-label="Custom width"
            value={widthText}
            onChange={(e) => typed(e.target.value, heightText)}
          />
          <span className="text-text-secondary">×</span>
          <input
            type="number"
            className="vx-input w-28 font-mono"
            min={CUSTOM_MIN}
            max={CUSTOM_MAX}
            placeholder="Height"
            aria-label="Custom height"
            value={heightText}
            onChange={(e) => typed(widthText, e.target.value)}
          />
          <span className="text-xs text-text-secondary">
            {CUSTOM_MIN}–{CUSTOM_MAX} px
          </span>
        </div>
      )}
    </div>
  );
}

function SaveRow({ state }: { state: ClientOptionsState }) {
  const { saving, outcome, dirty, canSave, saveError, loadError, save } = state;
  const error = outcome === "error" ? saveError : loadError !== null ? `Failed to load options.cfg: ${loadError}` : null;
  return (
    <div>
      <div className="flex flex-wrap items-center gap-3">
        <button
          type="button"
          disabled={!canSave}
          onClick={() => void save()}
          className={`vx-btn ${dirty ? "" : "vx-btn-secondary"}`}
          data-testid="save-client-options"
        >
          {saving ? (
            <>
              <Spinner /> Saving...
            </>
          ) : outcome === "success" ? (
            <>
              <Check size={16} aria-hidden="true" /> Saved
            </>
          ) : (
            <>
              <Save size={16} aria-hidden="true" /> Save Client Options
            </>
          )}
        </button>
        {error && (
          <span role="alert" className="plain-text min-w-0 text-xs text-status-error" data-testid="client-options-error">
            {error}
          </span>
        )}
      </div>
      <p className="mt-2 text-xs text-text-secondary">
        These settings are written to options.cfg in your game install directory. Changes take effect on next game launch.
      </p>
    </div>
  );
}

export function ClientOptionsSection({ state }: { state: ClientOptionsState }) {
  const { options, edit } = state;
  const mode = displayModeOf(options);
  const preset = matchesPreset(options.screenWidth, options.screenHeight);
  return (
    <div className="flex flex-col gap-5">
      <div className="grid grid-cols-2 gap-5 max-md:grid-cols-1">
        <Resolution state={state} />
        <div>
          <FieldLabel htmlFor="game-cache-size">Cache Size</FieldLabel>
          <SelectField id="game-cache-size" value={options.cacheSize} onChange={(e) => edit({ cacheSize: e.target.value as CacheSize })}>
            {CACHE_SIZES.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </SelectField>
        </div>
      </div>
      <div>
        <FieldLabel>Display Mode</FieldLabel>
        <ChoiceButtons label="Display Mode" choices={DISPLAY_MODES} value={mode} onChange={(m) => edit(applyDisplayMode(m))} />
        {mode === "fullscreen" && !preset && (
          <p className="mt-2 flex items-start gap-2 text-xs text-accent-gold" role="note" data-testid="custom-fullscreen-warning">
            <AlertTriangle size={14} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span>
              Custom resolutions often aren't listed as DirectX 9 fullscreen modes, so the game may fall back to a supported size. Use{" "}
              <strong>Borderless</strong> for best results.
            </span>
          </p>
        )}
      </div>
      {mode === "fullscreen" && (
        <div>
          <FieldLabel>Refresh Rate (Hz)</FieldLabel>
          <ChoiceButtons
            label="Refresh Rate (Hz)"
            choices={REFRESH_RATES.map((r) => ({ label: String(r), value: r }))}
            value={options.refreshRate}
            onChange={(r) => edit({ refreshRate: r })}
          />
        </div>
      )}
      <div>
        <FieldLabel>Shader Quality</FieldLabel>
        <ChoiceButtons
          label="Shader Quality"
          choices={SHADER_MODES}
          value={options.shaderMode}
          onChange={(m) => edit({ shaderMode: m, safeRenderer: m === "off" })}
        />
      </div>
      <div className="grid grid-cols-2 gap-x-5 max-md:grid-cols-1">
        <CheckRow label="Sound Enabled" checked={options.soundEnabled} onChange={(v) => edit({ soundEnabled: v })} />
        <CheckRow label="Hardware Mouse Cursor" checked={options.useHardwareMouse} onChange={(v) => edit({ useHardwareMouse: v })} />
        <CheckRow label="Skip Intro Video" checked={options.skipIntro} onChange={(v) => edit({ skipIntro: v })} />
        <CheckRow label="Texture Baking" checked={!options.disableTextureBaking} onChange={(v) => edit({ disableTextureBaking: !v })} />
        <CheckRow label="DOT3 Terrain" checked={!options.disableDot3Terrain} onChange={(v) => edit({ disableDot3Terrain: !v })} />
      </div>
      <SaveRow state={state} />
    </div>
  );
}
