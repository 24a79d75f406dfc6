// A workflow image library: the newest images of one container in the user's folder, listed
// through the storage facade, each sized once its image has loaded.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { logger } from "../lib/logger";
import { keepImagesNewestFirst, withSize, type LibraryImage } from "./imageLibrary";
import { createNativeAzureBlobService, type NativeAzureBlobService } from "./nativeAzureBlobService";
import { errorText } from "./withRetry";

export const kLibraryLimit = 10;

export interface LibraryLoad {
  forceRefresh?: boolean;
  /** Wait for every image's size before showing the list (the capture library selects at once). */
  sizeFirst?: boolean;
}

/** A storage facade for `email`, new whenever the e-mail changes; null without one or outside the shell. */
export function useStorageFacade(email: string | null | undefined): NativeAzureBlobService | null {
  return useMemo(() => {
    if (!email) return null;
    try {
      return createNativeAzureBlobService(email);
    } catch (err) {
      logger.error("Storage is not available:", err);
      return null;
    }
  }, [email]);
}

/** `alwaysFresh`: every load bypasses the facade's listing cache. */
export function useImageLibrary(service: NativeAzureBlobService | null, container: string, alwaysFresh = false) {
  const [items, setItems] = useState<LibraryImage[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const generation = useRef(0);

  /** Loads the list; resolves with it (empty after a failure). */
  const load = useCallback(
    async (options: LibraryLoad = {}): Promise<LibraryImage[]> => {
      if (!service) return [];
      const mine = ++generation.current;
      setLoading(true);
      setError("");
      try {
        const listed = await service.listBlobsDetailed(container, {
          limit: kLibraryLimit,
          sortByNewest: true,
          forceRefresh: alwaysFresh || (options.forceRefresh ?? false),
        });
        const images = keepImagesNewestFirst(listed);
        if (options.sizeFirst) {
          const sized = await Promise.all(images.map(withSize));
          if (mine === generation.current) setItems(sized);
          return sized;
        }
        if (mine === generation.current) setItems(images);
        // Each image's size arrives on its own; a later load's list is left alone.
        for (const image of images) {
          void withSize(image).then((sized) => {
            if (mine !== generation.current || sized === image) return;
            setItems((list) => list.map((item) => (item.name === sized.name ? sized : item)));
          });
        }
        return images;
      } catch (err) {
        const message = `Failed to load images: ${errorText(err)}`;
        logger.error(message);
        if (mine === generation.current) setError(message);
        return [];
      } finally {
        if (mine === generation.current) setLoading(false);
      }
    },
    [service, container, alwaysFresh],
  );

  useEffect(() => {
    setItems([]);
    void load();
  }, [load]);

  return { items, loading, error, load };
}
