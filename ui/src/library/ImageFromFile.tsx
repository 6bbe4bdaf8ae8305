import { useEffect, useState } from "react";
import { ImageOff } from "lucide-react";
import { fsPlugin } from "@/shell";
import { trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";

export interface ImageFromFileProps {
  /** Absolute path of a picture in the data folder. */
  path: string;
  alt: string;
  className?: string;
}

/** A picture file of the data folder, read by the shell and shown from an object URL. */
export function ImageFromFile({ path, alt, className = "" }: ImageFromFileProps) {
  const [url, setUrl] = useState("");
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let current = true;
    let made: string | null = null;
    setUrl("");
    setFailed(false);
    fsPlugin.readFile(path).then(
      (bytes) => {
        if (!current) return;
        made = URL.createObjectURL(new Blob([bytes as BlobPart]));
        setUrl(made);
      },
      (error: unknown) => {
        console.error("Erro ao carregar imagem:", error);
        trackError(ErrorSource.galleryLoadImage, error);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [path]);

  if (failed) {
    return (
      <div role="img" aria-label={`Erro ao carregar ${alt}`} className={`${className} flex items-center justify-center bg-muted/30`}>
        <ImageOff aria-hidden="true" className="size-6 text-muted-foreground" />
      </div>
    );
  }
  if (!url) {
    return <div role="status" aria-label="Carregando imagem" className={`${className} animate-pulse bg-muted`} />;
  }
  return <img src={url} alt={alt} className={className} loading="lazy" />;
}
