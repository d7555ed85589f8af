// The News and Patch Notes panels at the bottom of the video panel. Both lists come empty from
// the API client, so the panels show their empty form and link to the community's site.
import { ExternalLink, Newspaper, ScrollText } from "lucide-react";
import { openUrl } from "../../framework/dialog";
import type { NewsItem } from "../../lib/api/types";
import { siteHost } from "../../lib/config";

export function siteDomain(): string {
  try {
    return new URL(siteHost()).host;
  } catch {
    return siteHost();
  }
}

function open(path: string) {
  openUrl(`${siteHost()}${path}`).catch(() => {});
}

function ItemList({ items }: { items: NewsItem[] }) {
  return (
    <ul className="flex flex-col gap-1">
      {items.slice(0, 3).map((n) => (
        <li key={n.id} className="plain-text truncate text-sm text-text-primary">
          {n.title}
        </li>
      ))}
    </ul>
  );
}

export function NewsPanel({ news }: { news: NewsItem[] }) {
  const domain = siteDomain();
  return (
    <section className="holo-panel min-w-0 flex-1 p-3" aria-label="News">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h2 className="flex min-w-0 items-center gap-2 truncate font-display text-xs font-bold uppercase tracking-[0.2em] text-text-primary">
          <Newspaper size={14} aria-hidden="true" className="shrink-0 text-accent" />
          News <span className="truncate font-sans text-[11px] font-normal normal-case tracking-normal text-text-secondary">— Community Transmissions</span>
        </h2>
        <button type="button" className="vx-btn vx-btn-ghost shrink-0 px-2 py-1 text-xs" onClick={() => open("/news")}>
          View All
        </button>
      </div>
      {news.length > 0 ? (
        <ItemList items={news} />
      ) : (
        <div className="flex flex-wrap items-center justify-between gap-2">
          <p className="text-sm text-text-secondary">No announcements right now. Check back soon!</p>
          <button type="button" className="vx-btn vx-btn-secondary px-2 py-1 text-xs" onClick={() => open("/news")}>
            Visit {domain}
            <ExternalLink size={12} aria-hidden="true" />
          </button>
        </div>
      )}
    </section>
  );
}

export function PatchNotesPanel({ notes }: { notes: NewsItem[] }) {
  const domain = siteDomain();
  return (
    <section className="holo-panel w-80 shrink-0 p-3 max-lg:w-64" aria-label="Patch Notes">
      <h2 className="mb-2 flex items-center gap-2 font-display text-xs font-bold uppercase tracking-[0.2em] text-text-primary">
        <ScrollText size={14} aria-hidden="true" className="text-accent-gold" />
        Patch Notes
      </h2>
      {notes.length > 0 ? <ItemList items={notes} /> : <p className="text-sm text-text-secondary">No patches recorded for this channel yet.</p>}
      <button type="button" className="vx-btn vx-btn-ghost mt-2 px-2 py-1 text-xs" onClick={() => open("/patchupdates")}>
        View full archive on {domain}
        <ExternalLink size={12} aria-hidden="true" />
      </button>
    </section>
  );
}
