// The stories of the site in one content language, declared by an extension as a
// story collection: a list beside a form that saves or publishes the chosen story.

import { Button, Chip, Input, Spinner, Textarea } from "@heroui/react";
import { BookOpen } from "@phosphor-icons/react";
import { useEffect, useRef, useState } from "react";
import { siteApi } from "../../api/site-api";
import { isObject, listOf } from "../../api/site-records";
import { Loaded } from "../../components/Loaded";
import { LongText } from "../../components/LongText";
import { useSiteCache, useSiteQuery } from "../../hooks/use-site-query";
import { useActiveSiteStore } from "../../stores/active-site-store";
import { errorText } from "../../../../lib/errors/error-text";
import type { ConsoleLabels } from "../extensions/console-labels";
import type { ConsoleResource } from "../extensions/extension-entry";
import { pickLocalized } from "../extensions/locale";
import { mergeStory, storyForm, toStory, type StoryForm, type StoryRecord } from "./story-model";

export interface StoriesEditorProps {
  resource: ConsoleResource;
  contentLocale: string;
  uiLanguage: string;
  labels: ConsoleLabels;
}

export function StoriesEditor({ resource, contentLocale, uiLanguage, labels }: StoriesEditorProps) {
  const key = ["settings", "stories", resource.ref, contentLocale];
  const siteId = useActiveSiteStore((s) => s.siteId);
  const storiesLoad = useSiteQuery({
    key,
    enabled: siteId !== null,
    load: async () => listOf(await siteApi.stories.list(siteId ?? "", contentLocale), "stories").map(toStory),
  });
  const cache = useSiteCache();
  const stories = storiesLoad.data ?? [];
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [form, setForm] = useState<StoryForm>(storyForm(null));
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const selected = stories.find((s) => s.id === selectedId) ?? stories[0] ?? null;
  // The form follows the selection only when it moves to another story.
  const formOf = useRef<string | null>(null);
  useEffect(() => {
    const id = selected?.id ?? null;
    if (id === formOf.current) return;
    formOf.current = id;
    setForm(storyForm(selected));
  }, [selected]);

  if (siteId === null) return null;

  const run = async (work: () => Promise<unknown>, fallback: string) => {
    setMessage("");
    setBusy(true);
    try {
      const reply = await work();
      const story = isObject(reply) && isObject(reply.story) ? toStory(reply.story) : null;
      if (story) cache.update<StoryRecord[]>(key, (list) => list && mergeStory(list, story));
    } catch (reason) {
      if (live.current) setMessage(errorText(reason, fallback));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const field = (key: keyof StoryForm, label: string) => (
    <Input size="sm" label={label} value={form[key]} onValueChange={(text) => setForm((f) => ({ ...f, [key]: text }))} data-testid={`story-field-${key}`} />
  );

  return (
    <section className="flex flex-col gap-3 rounded-xl border border-divider p-4" data-testid="stories-editor" data-locale={contentLocale}>
      <div className="flex items-center gap-2">
        <BookOpen size={18} className="text-primary" aria-hidden />
        <h4 className="min-w-0 font-medium">
          <LongText text={`${pickLocalized(resource.label || resource.key, resource.labelI18n, uiLanguage)} CMS`} />
        </h4>
        <LongText text={resource.ref} className="font-mono text-xs text-default-400" />
        <Button size="sm" variant="flat" className="ml-auto shrink-0" isLoading={storiesLoad.isFetching} onPress={() => void storiesLoad.refetch()}>
          {labels.refresh}
        </Button>
      </div>
      {message && (
        <p className="text-sm text-danger" role="alert">
          {message}
        </p>
      )}
      <Loaded query={storiesLoad} fallback={labels.storyLoadError} loading={<Spinner size="sm" />}>
        {() =>
          stories.length === 0 ? (
            <p className="rounded-lg border border-dashed border-divider p-6 text-center text-sm text-default-500">{labels.storyEmpty}</p>
          ) : (
        <div className="grid grid-cols-1 gap-3 lg:grid-cols-[minmax(0,0.9fr)_minmax(0,1.1fr)]">
          <ul className="flex flex-col gap-1" aria-label={labels.storyTitle}>
            {stories.map((story) => (
              <li key={story.id}>
                <button
                  type="button"
                  className={`w-full rounded-lg border px-3 py-2 text-left ${story.id === selected?.id ? "border-primary bg-primary/10" : "border-divider"}`}
                  aria-pressed={story.id === selected?.id}
                  onClick={() => setSelectedId(story.id)}
                  data-testid="story-item"
                >
                  <LongText text={story.title || "—"} className="text-sm font-medium" />
                  <span className="flex items-center gap-2 text-xs text-default-500">
                    <LongText text={`/${story.slug} · ${story.locale || contentLocale}`} />
                    <Chip size="sm" variant="flat" className="shrink-0" color={story.status === "published" ? "success" : "warning"} data-testid="story-status">
                      {story.status || "draft"}
                    </Chip>
                  </span>
                  {(story.category_key || story.volume_key) && (
                    <LongText text={[story.category_key, story.volume_key].filter(Boolean).join(" · ")} className="text-xs text-default-400" />
                  )}
                </button>
              </li>
            ))}
          </ul>
          {selected && (
            <div className="flex flex-col gap-3" data-testid="story-form">
              <div className="flex items-center gap-2">
                <LongText text={`/${selected.slug}`} className="font-mono text-sm text-default-500" />
                <div className="ml-auto flex shrink-0 gap-2">
                  <Button size="sm" color="primary" isLoading={busy} onPress={() => void run(() => siteApi.stories.update(selected.id, { ...form }), labels.storySaveError)}>
                    {labels.saveStory}
                  </Button>
                  <Button size="sm" variant="flat" isLoading={busy} onPress={() => void run(() => siteApi.stories.publish(selected.id), labels.storyPublishError)}>
                    {labels.publishStory}
                  </Button>
                </div>
              </div>
              <div className="grid grid-cols-2 gap-2">
                {field("title", labels.storyTitle)}
                {field("slug", labels.storySlug)}
                {field("category_key", labels.storyCategoryKey)}
                {field("volume_key", labels.storyVolumeKey)}
              </div>
              <Textarea size="sm" label={labels.storySummary} minRows={3} value={form.summary} onValueChange={(text) => setForm((f) => ({ ...f, summary: text }))} data-testid="story-field-summary" />
            </div>
          )}
        </div>
          )
        }
      </Loaded>
    </section>
  );
}
