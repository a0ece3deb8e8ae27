import { VornLogo } from './VornLogo';

export interface VornBrandProps {
  slide?: boolean;
  color?: string;
  textSizeClass?: string;
  logoSize?: number;
  dot?: number;
  forceLogoAnimation?: boolean;
}

/** The wordmark: the ring stands for the "O". */
export function VornBrand({
  slide = false,
  color = 'white',
  textSizeClass = 'text-2xl',
  logoSize = 35,
  dot = 14,
  forceLogoAnimation = false,
}: VornBrandProps) {
  return (
    <span dir="ltr" className={`inline-flex items-center font-bold uppercase ${textSizeClass}`} style={{ color }}>
      <span style={{ marginRight: -9 }}>V</span>
      <VornLogo size={logoSize} dot={dot} color={color} slide={slide} forceSlideAnimation={forceLogoAnimation} />
      <span style={{ marginLeft: -7 }}>RN</span>
    </span>
  );
}
