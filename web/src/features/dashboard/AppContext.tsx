// The workflow's selection across its steps: the chosen design frame and the chosen capture. It
// lives in memory only, so a reload starts with nothing selected.
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

/** A design frame or capture as listed in storage, with the loaded image's pixel size. */
export interface ImageRecord {
  name: string;
  width: number;
  height: number;
  size: number;
  lastModified: string;
  url: string;
  contentType: string;
}

export interface AppContextValue {
  selectedImageWidth: number | null;
  setSelectedImageWidth: (value: number | null) => void;
  selectedImageHeight: number | null;
  setSelectedImageHeight: (value: number | null) => void;
  selectedImageMetadata: ImageRecord | null;
  setSelectedImageMetadata: (value: ImageRecord | null) => void;
  selectedFigmaImagePath: string | null;
  setSelectedFigmaImagePath: (value: string | null) => void;
  selectedFigmaImageMetadata: ImageRecord | null;
  setSelectedFigmaImageMetadata: (value: ImageRecord | null) => void;
  selectedWebCaptureImagePath: string | null;
  setSelectedWebCaptureImagePath: (value: string | null) => void;
  selectedWebCaptureImageMetadata: ImageRecord | null;
  setSelectedWebCaptureImageMetadata: (value: ImageRecord | null) => void;
}

const AppContext = createContext<AppContextValue | null>(null);

export function AppProvider({ children }: { children: ReactNode }) {
  const [selectedImageWidth, setSelectedImageWidth] = useState<number | null>(null);
  const [selectedImageHeight, setSelectedImageHeight] = useState<number | null>(null);
  const [selectedImageMetadata, setSelectedImageMetadata] = useState<ImageRecord | null>(null);
  const [selectedFigmaImagePath, setSelectedFigmaImagePath] = useState<string | null>(null);
  const [selectedFigmaImageMetadata, setSelectedFigmaImageMetadata] = useState<ImageRecord | null>(null);
  const [selectedWebCaptureImagePath, setSelectedWebCaptureImagePath] = useState<string | null>(null);
  const [selectedWebCaptureImageMetadata, setSelectedWebCaptureImageMetadata] = useState<ImageRecord | null>(null);

  const value = useMemo<AppContextValue>(
    () => ({
      selectedImageWidth,
      setSelectedImageWidth,
      selectedImageHeight,
      setSelectedImageHeight,
      selectedImageMetadata,
      setSelectedImageMetadata,
      selectedFigmaImagePath,
      setSelectedFigmaImagePath,
      selectedFigmaImageMetadata,
      setSelectedFigmaImageMetadata,
      selectedWebCaptureImagePath,
      setSelectedWebCaptureImagePath,
      selectedWebCaptureImageMetadata,
      setSelectedWebCaptureImageMetadata,
    }),
    [
      selectedImageWidth,
      selectedImageHeight,
      selectedImageMetadata,
      selectedFigmaImagePath,
      selectedFigmaImageMetadata,
      selectedWebCaptureImagePath,
      selectedWebCaptureImageMetadata,
    ],
  );
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useAppContext(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useAppContext must be used within an AppProvider");
  return value;
}
