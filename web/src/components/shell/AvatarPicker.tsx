import { Modal, ModalBody, ModalContent, ModalFooter, ModalHeader, Button } from "@heroui/react";
import { ImageUp } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { UserAvatar } from "./UserAvatar";

export const AVATAR_SEEDS = [
  "Sara", "Alex", "Mia", "Leo", "Kenji", "Yui", "Tom", "Ana", "Bob", "Cara", "Dan", "Eve", "Finn", "Gigi", "Hana",
  "Ian", "Joy", "Kai", "Luna", "Max", "Nora", "Omar", "Pia", "Quin", "Rin", "Sky", "Tara", "Uma", "Vik", "Wren",
];
export const MAX_AVATAR_BYTES = 2 * 1024 * 1024;
const PEOPLE_BACKGROUNDS = "ecfccb,d1fae5,e0e7ff,fae8ff,fee2e2,dbeafe,fef3c7";

export type AvatarStyle = "people" | "abstract";

export function presetUrls(serviceBase: string, style: AvatarStyle): string[] {
  const base = serviceBase.replace(/\/$/, "");
  return AVATAR_SEEDS.map((seed, i) => {
    const query = `seed=${encodeURIComponent(seed)}`;
    if (style === "people") return `${base}/9.x/notionists/png?${query}&backgroundColor=${PEOPLE_BACKGROUNDS}`;
    return `${base}/9.x/${i % 2 === 1 ? "glass" : "shapes"}/png?${query}`;
  });
}

export interface IdentityApi {
  getMe(): Promise<{ displayName?: string | null; email?: string | null; avatarUrl?: string | null }>;
  savePreset(url: string): Promise<string>;
  upload(blob: Blob): Promise<string>;
}

/** Choices kept between openings of the dialog while the shell lives. */
export interface AvatarPickerMemory {
  tab: "gallery" | "upload";
  style: AvatarStyle;
  preset: string | null;
  file: File | null;
}

export function AvatarPicker({
  open,
  onClose,
  api,
  current,
  name,
  serviceBase,
  memory,
  onSaved,
  gradient,
}: {
  open: boolean;
  onClose: () => void;
  api: IdentityApi;
  current: string | null;
  name: string;
  serviceBase: string;
  memory: AvatarPickerMemory;
  onSaved: (avatarUrl: string) => void;
  /** Colours of the initial badge, the same as the rail avatar's. */
  gradient?: [string, string];
}) {
  const { t } = useTranslation("common");
  const [tab, setTab] = useState(memory.tab);
  const [style, setStyle] = useState(memory.style);
  const [preset, setPreset] = useState(memory.preset);
  const [file, setFile] = useState(memory.file);
  const [saving, setSaving] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    Object.assign(memory, { tab, style, preset, file });
  }, [memory, tab, style, preset, file]);

  const fileUrl = useMemo(() => (file ? URL.createObjectURL(file) : null), [file]);
  useEffect(() => () => {
    if (fileUrl) URL.revokeObjectURL(fileUrl);
  }, [fileUrl]);

  const preview = tab === "gallery" ? (preset ?? current) : (fileUrl ?? current);
  const canSave = tab === "gallery" ? !!preset : !!file;

  const save = async () => {
    setSaving(true);
    try {
      const url = tab === "gallery" ? await api.savePreset(preset!) : await api.upload(file!);
      onSaved(url);
      onClose();
    } catch {
      /* the dialog stays open with its choice */
    } finally {
      setSaving(false);
    }
  };

  const tabButton = (key: "gallery" | "upload", label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === key}
      onClick={() => setTab(key)}
      className={`rounded-md px-3 py-1 text-sm ${tab === key ? "bg-default-100 font-medium" : "opacity-70"}`}
    >
      {label}
    </button>
  );

  return (
    <Modal isOpen={open} onClose={onClose} size="lg">
      <ModalContent>
        <ModalHeader>{t("avatar.change", { defaultValue: "更换头像" })}</ModalHeader>
        <ModalBody>
          <div className="flex flex-col items-center gap-1">
            <UserAvatar name={name} image={preview} size={80} gradient={gradient} />
            <span className="text-xs opacity-60">{t("avatar.preview", { defaultValue: "预览" })}</span>
          </div>
          <div role="tablist" className="flex gap-2">
            {tabButton("gallery", t("avatar.gallery", { defaultValue: "预设画廊" }))}
            {tabButton("upload", t("avatar.upload", { defaultValue: "上传图片" }))}
          </div>
          {tab === "gallery" ? (
            <div>
              <div className="mb-2 flex gap-2 text-xs">
                {(["people", "abstract"] as const).map((s) => (
                  <button
                    key={s}
                    type="button"
                    aria-pressed={style === s}
                    onClick={() => setStyle(s)}
                    className={`rounded-full border px-3 py-0.5 ${style === s ? "border-primary text-primary" : "border-default-200"}`}
                  >
                    {s === "people" ? t("avatar.people", { defaultValue: "人物" }) : t("avatar.abstract", { defaultValue: "抽象" })}
                  </button>
                ))}
              </div>
              <div className="grid grid-cols-6 gap-2 overflow-y-auto" style={{ maxHeight: "13rem" }}>
                {presetUrls(serviceBase, style).map((url) => (
                  <button
                    key={url}
                    type="button"
                    data-testid="avatar-preset"
                    aria-pressed={preset === url}
                    onClick={() => setPreset(url)}
                    className={`aspect-square overflow-hidden rounded-full border-2 ${preset === url ? "border-primary" : "border-transparent"}`}
                  >
                    <img src={url} alt="" loading="lazy" className="h-full w-full object-cover" />
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <>
              <button
                type="button"
                onClick={() => fileInput.current?.click()}
                className="flex flex-col items-center gap-2 rounded-xl border-2 border-dashed border-default-300 p-8 text-sm opacity-80"
              >
                <ImageUp size={22} />
                {t("avatar.uploadHint", { defaultValue: "点击选择图片 · JPG/PNG ≤2MB" })}
              </button>
              <input
                ref={fileInput}
                type="file"
                data-testid="avatar-file"
                accept="image/png,image/jpeg"
                className="hidden"
                onChange={(e) => {
                  const chosen = e.target.files?.[0];
                  e.target.value = "";
                  if (chosen && chosen.size <= MAX_AVATAR_BYTES) setFile(chosen);
                }}
              />
            </>
          )}
        </ModalBody>
        <ModalFooter>
          <Button variant="light" onPress={onClose}>
            {t("cancel", { defaultValue: "取消" })}
          </Button>
          <Button color="primary" isDisabled={!canSave} isLoading={saving} onPress={() => void save()}>
            {t("save", { defaultValue: "保存" })}
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
