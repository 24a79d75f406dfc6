// The step's "Frame library" and its choice, which fills the design side of the selection.
import { useState } from "react";
import { logger } from "../../lib/logger";
import { loadImageSize, type LibraryImage } from "../../services/imageLibrary";
import { ImageGrid, useAppContext } from "../dashboard";
import { SharingSteps } from "./SharingHelp";

export function useFrameChoice() {
  const ctx = useAppContext();
  const [chosen, setChosen] = useState<string | null>(null);

  const choose = async (item: LibraryImage) => {
    setChosen(item.name);
    let size = item.width && item.height ? { width: item.width, height: item.height } : null;
    if (!size) {
      try {
        size = await loadImageSize(item.url);
      } catch (err) {
        logger.error("Failed to load image dimensions:", err);
        return;
      }
    }
    const record = {
      name: item.name,
      width: size.width,
      height: size.height,
      size: item.size,
      lastModified: item.lastModified,
      url: item.url,
      contentType: item.contentType,
    };
    ctx.setSelectedImageWidth(size.width);
    ctx.setSelectedImageHeight(size.height ?? null);
    ctx.setSelectedImageMetadata(record);
    ctx.setSelectedFigmaImageMetadata(record);
    ctx.setSelectedFigmaImagePath(`figma-extracts/${item.name}`);
  };

  return { chosen, choose };
}

export function FrameLibrary({
  items,
  loading,
  error,
  chosen,
  onChoose,
}: {
  items: LibraryImage[];
  loading: boolean;
  error: string;
  chosen: string | null;
  onChoose: (item: LibraryImage) => void;
}) {
  let content;
  if (loading) content = <p className="text-sm text-[#8E8E93]">Loading frames...</p>;
  else if (error) content = <p className="text-sm text-red-600">{error}</p>;
  else if (items.length === 0) content = <SharingSteps />;
  else content = <ImageGrid items={items} kind="Figma frame" selectedName={chosen} onSelect={onChoose} />;
  return (
    <section className="mt-8" aria-label="Frame library">
      <h3 className="mb-3 font-semibold">Frame library</h3>
      {content}
    </section>
  );
}
