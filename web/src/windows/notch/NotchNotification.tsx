// The window "notch": a black pill that grows out of the camera housing with
// one short notification, clickable only while it is open.

import { gsap } from 'gsap';
import { CircleAlert, CircleCheckBig, CircleX, Info, type LucideIcon } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { NotchService, type NotchNotification as Notification } from '../../shell/services/notch';
import { useSubscriptions } from '../../shell/subscriptions';

interface TypeLook {
  icon: LucideIcon;
  badge: string;
  colour: string;
}

const LOOKS: Record<string, TypeLook> = {
  success: { icon: CircleCheckBig, badge: 'bg-emerald-500/20', colour: 'text-emerald-300' },
  error: { icon: CircleX, badge: 'bg-rose-500/20', colour: 'text-rose-300' },
  warning: { icon: CircleAlert, badge: 'bg-amber-500/20', colour: 'text-amber-300' },
  info: { icon: Info, badge: 'bg-sky-500/20', colour: 'text-sky-300' },
};

/** The look of a notification's type; the toasts send no other type, anything else looks like info. */
export function notchLook(notifType: string): TypeLook {
  return LOOKS[notifType] ?? LOOKS.info!;
}

function setInteractive(interactive: boolean) {
  NotchService.setInteractive(interactive).catch(() => {});
}

export function NotchNotification() {
  const [notification, setNotification] = useState<Notification | null>(null);
  const [visible, setVisible] = useState(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pill = useRef<HTMLDivElement>(null);
  const messageBox = useRef<HTMLDivElement>(null);
  const message = useRef<HTMLSpanElement>(null);
  const preset = useRef<HTMLElement | null>(null);

  const clearHideTimer = () => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = null;
  };

  useSubscriptions((add) => {
    add(
      NotchService.onNotification((next) => {
        clearHideTimer();
        setNotification(next);
        setVisible(true);
        setInteractive(true);
        hideTimer.current = setTimeout(() => {
          hideTimer.current = null;
          setVisible(false);
          setInteractive(false);
        }, next.durationMs);
      }),
      'notch:notification',
    );
  }, []);

  useEffect(() => clearHideTimer, []);

  // Before the paint, so the pill never shows at full size before it grows.
  useLayoutEffect(() => {
    const el = pill.current;
    const box = messageBox.current;
    const text = message.current;
    if (!el || !box || !text) return;
    if (preset.current !== el) {
      // The pill starts at scale 0, growing from its top centre.
      gsap.set(el, { scale: 0, transformOrigin: '50% 0%' });
      preset.current = el;
    }
    const timeline = gsap.timeline();
    if (visible) {
      timeline
        .set(box, { width: 0 })
        .set(text, { opacity: 0 })
        .to(el, { scale: 1, duration: 0.25, ease: 'power3.out' })
        .to(box, { width: text.scrollWidth, duration: 0.3, ease: 'power3.inOut' }, '-=0.1')
        .to(text, { opacity: 1, duration: 0.25, ease: 'power2.out' }, '-=0.2');
    } else {
      timeline
        .to(text, { opacity: 0, duration: 0.15, ease: 'power2.in' })
        .to(box, { width: 0, duration: 0.2, ease: 'power3.inOut' }, '-=0.1')
        .to(el, { scale: 0, duration: 0.2, ease: 'power3.in' }, '-=0.1');
    }
    return () => {
      timeline.kill();
    };
  }, [visible, notification]);

  const close = () => {
    clearHideTimer();
    setVisible(false);
    setInteractive(false);
  };

  if (notification === null) return <div data-view="notch" className="h-full w-full bg-transparent" />;

  const look = notchLook(notification.notifType);
  const Icon = look.icon;
  return (
    <div data-view="notch" className="flex h-full w-full items-start justify-start bg-transparent">
      <div
        ref={pill}
        role="status"
        data-visible={visible ? 'true' : 'false'}
        onClick={close}
        style={{ pointerEvents: visible ? 'auto' : 'none' }}
        className="flex h-full w-full cursor-pointer items-end rounded-b-[14px] bg-black px-3 pb-4 shadow-2xl"
      >
        <div className="flex min-w-0 items-center gap-2">
          <span className={`flex h-6 w-6 shrink-0 items-center justify-center rounded-full ${look.badge} ${look.colour}`}>
            <Icon size={14} aria-hidden="true" />
          </span>
          <div ref={messageBox} className="min-w-0 overflow-hidden">
            <span ref={message} className="block truncate whitespace-nowrap text-sm text-white">
              {notification.message}
            </span>
          </div>
        </div>
      </div>
    </div>
  );
}
