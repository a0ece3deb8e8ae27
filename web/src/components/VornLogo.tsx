import type { CSSProperties } from 'react';

export interface VornLogoProps {
  size?: number;
  stroke?: number;
  dot?: number;
  speedMs?: number;
  color?: string;
  keepRingMax?: boolean;
  dotRadiusOffset?: number;
  angleOffsetDeg?: number;
  slide?: boolean;
  slideOverflow?: number;
  forceSlideAnimation?: boolean;
  className?: string;
}

export interface LogoGeometry {
  ringRadius: number;
  dotX: number;
  dotY: number;
  slideDistance: number;
}

export function logoGeometry({
  size = 35,
  stroke = 2,
  dot = 14,
  keepRingMax = false,
  dotRadiusOffset = 0,
  angleOffsetDeg = 0,
  slide = false,
  slideOverflow = 10,
}: VornLogoProps): LogoGeometry {
  const centre = size / 2;
  let ringRadius = (size - stroke) / 2;
  if (!keepRingMax) ringRadius = Math.max(0, ringRadius - dot / 2);
  const slideDistance = Math.max(slideOverflow, ringRadius - dot / 2 + slideOverflow);
  if (slide) return { ringRadius, dotX: centre, dotY: centre, slideDistance };
  const angle = (angleOffsetDeg * Math.PI) / 180;
  const onCircle = ringRadius + dotRadiusOffset;
  // The dot sits a little inside the ring sideways, as in the drawn mark.
  return {
    ringRadius,
    dotX: centre + onCircle * Math.cos(angle) - 3,
    dotY: centre + onCircle * Math.sin(angle),
    slideDistance,
  };
}

export function VornLogo(props: VornLogoProps) {
  const { size = 35, stroke = 2, dot = 14, speedMs = 400, color = '#fff', slide = false } = props;
  const { ringRadius, dotX, dotY, slideDistance } = logoGeometry(props);
  const classes = ['vorn-logo', slide ? 'vorn-logo-slide' : '', props.forceSlideAnimation ? 'vorn-logo-force-motion' : '', props.className ?? '']
    .filter(Boolean)
    .join(' ');
  const style = {
    '--vorn-logo-slide-duration': `${speedMs}ms`,
    '--vorn-logo-slide-distance': `${slideDistance}px`,
  } as CSSProperties;
  return (
    <svg
      width={size}
      height={size}
      viewBox={`0 0 ${size} ${size}`}
      role="img"
      aria-label="vorn logo"
      className={classes}
      style={style}
    >
      <circle cx={size / 2} cy={size / 2} r={ringRadius} fill="none" stroke={color} strokeWidth={stroke} />
      <circle className="vorn-logo-dot" cx={dotX} cy={dotY} r={dot / 2} fill={color} />
    </svg>
  );
}
